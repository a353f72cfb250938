#include "run_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "claimed_run.h"
#include "command_line.h"
#include "execute.h"
#include "run_claim.h"

extern char** environ;

namespace {

// The quota of a cgroup v2 folder's cpu.max ("max 100000" or "200000 100000"), in
// processors, rounded up; nothing when there is none.
std::optional<unsigned> cgroup_quota(const std::string& folder) {
    std::ifstream in(folder + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) {
        return std::nullopt;
    }
    const long long q = std::atoll(quota.c_str());
    if (q <= 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
}

}  // namespace

unsigned usable_cores() {
    unsigned cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (cores == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    // The quota of this process's control group and of every group above it.
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        std::string path = line.substr(3);
        while (true) {
            if (auto quota = cgroup_quota("/sys/fs/cgroup" + path)) {
                cores = std::min(cores, *quota);
            }
            if (path.empty() || path == "/") {
                break;
            }
            path = path.substr(0, path.rfind('/'));
        }
    }
    return std::max(cores, 1u);
}

namespace {

// A run to do, with its record's identity when this runner looked (record_identity()),
// and when to look at it again if another runner holds it.
struct Todo {
    const PlannedRun* run;
    std::string record_seen;
    std::chrono::steady_clock::time_point not_before;
    bool held_elsewhere = false;
};

struct Child {
    Todo item;
    std::chrono::steady_clock::time_point start;
};

// What a run's process says on its error output, named after this runner: runners on
// other machines may start the same run's process (to find it taken) at the same time.
std::string error_path(const std::string& dir, const std::string& id) {
    const ClaimHolder self = ClaimHolder::self();
    return dir + "/runs/" + id + "." + self.host + "-" + std::to_string(self.pid) + ".err";
}

// The last line of a short text file that is not empty; empty when there is none.
std::string last_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        // The engine's notice that the reference's noise is computed in floating point
        // says nothing of how a run ended.
        if (!line.empty() && line.rfind("Image is cast into float", 0) != 0) {
            last = line;
        }
    }
    return last.size() > 300 ? last.substr(0, 300) : last;
}

std::string signal_reason(int signal) {
    const char* name = sigabbrev_np(signal);
    std::string reason = "terminada por la señal " + std::to_string(signal) + " (SIG" +
                         (name != nullptr ? name : "?") + ")";
    if (signal == SIGKILL) {
        reason += "; así termina el núcleo los procesos que se quedan sin memoria";
    }
    return reason;
}

std::string duration_text(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return "?";
    }
    const long long s = std::llround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

class Progress {
  public:
    Progress(std::size_t total, std::size_t done_before)
        : total_(total),
          done_before_(done_before),
          tty_(isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()) {}

    void note_best(double error) { best_ = std::min(best_, error); }

    void show(std::size_t done, std::size_t failed, std::size_t running, std::size_t elsewhere,
              bool final = false) {
        const std::size_t finished = done + failed;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = elapsed > 0 ? static_cast<double>(finished) / elapsed : 0;
        const std::size_t left = total_ - finished;
        char best[48] = "-";
        if (std::isfinite(best_)) {
            std::snprintf(best, sizeof best, "%.6g", best_);
        }
        char others[64] = "";
        if (elsewhere > 0) {
            std::snprintf(others, sizeof others, " (%zu en otros procesos)", elsewhere);
        }
        char line[320];
        std::snprintf(line, sizeof line,
                      "%zu/%zu hechas, %zu fallidas, %zu en curso%s, %.2f ejec/s, quedan %s, "
                      "mejor error %s",
                      done + done_before_, total_ + done_before_, failed, running, others, rate,
                      rate > 0 ? duration_text(static_cast<double>(left) / rate).c_str() : "?",
                      best);
        if (tty_) {
            std::fprintf(stderr, "\r\033[K%s%s", line, final ? "\n" : "");
        } else {
            const std::size_t tenth = total_ == 0 ? 10 : finished * 10 / total_;
            if (tenth <= last_tenth_ && !final) {
                return;
            }
            last_tenth_ = tenth;
            std::fprintf(stderr, "%s\n", line);
        }
        std::fflush(stderr);
    }

    bool tty() const { return tty_; }

    // A line of its own above the progress line.
    void say(const std::string& text) {
        std::fprintf(stderr, "%s%s\n", tty_ ? "\r\033[K" : "", text.c_str());
    }

  private:
    std::size_t total_;
    std::size_t done_before_;
    bool tty_;
    std::chrono::steady_clock::time_point start_;
    double best_ = std::numeric_limits<double>::infinity();
    std::size_t last_tenth_ = 0;
};

}  // namespace

int run_pool(const std::string& dir, const std::vector<PlannedRun>& plan,
             const PoolOptions& options) {
    // What this part of the plan still needs, each run with its record as seen now.
    std::deque<Todo> todo;
    std::size_t done_before = 0;
    double best_before = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (k % options.shard.count != options.shard.index - 1) {
            continue;
        }
        std::string ignored;
        auto record = read_record(record_path(dir, plan[k].id), ignored);
        if (record && record->status == "ok") {
            ++done_before;
            best_before = std::min(best_before, record->best_error);
        } else {
            todo.push_back({&plan[k], record_identity(dir, plan[k].id), {}});
        }
    }
    const std::size_t pending = todo.size();
    const unsigned jobs = std::max(1u, options.jobs);
    std::fprintf(stderr, "Estudio '%s': %zu ejecuciones por hacer, %zu hechas; %u a la vez\n",
                 dir.c_str(), pending, done_before, jobs);
    Progress shown(pending, done_before);
    if (std::isfinite(best_before)) {
        shown.note_best(best_before);
    }
    if (todo.empty()) {
        return 0;
    }

    // Signals come through a descriptor, so that the loop waits for runs and for the
    // user in one place; the runs' processes get them back as usual.
    sigset_t watched;
    sigemptyset(&watched);
    // SIGUSR1 is a scheduler's warning before a time limit (the script of `slurm`).
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        sigaddset(&watched, s);
    }
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &watched, &previous);
    const int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &watched);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string error;
    const std::string program = self_executable(error).value_or("tarnix-study");
    std::map<pid_t, Child> running;
    std::size_t done = 0, failed = 0, interrupted = 0;
    bool stopping = false;
    int stop_signal = 0;
    // Other runners' claims, as this runner sees them over time.
    ClaimWatcher claims;
    auto next_sweep = std::chrono::steady_clock::now();

    auto record_failure = [&](const PlannedRun& run, int exit_status, const std::string& reason,
                              const rusage& usage, double wall) {
        StudyRecord record;
        record.run = run;
        record.status = "failed";
        record.stop = "failed";
        record.reason = reason;
        record.exit_status = exit_status;
        record.wall_s = wall;
        record.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        record.max_rss_kib = usage.ru_maxrss;
        record.version = study_version();
        write_record(record_path(dir, run.id), record);
    };
    // A run whose record changed since this runner saw it was done by another runner.
    auto finished_elsewhere = [&](const Todo& item) {
        if (record_identity(dir, item.run->id) == item.record_seen) {
            return false;
        }
        std::string ignored;
        auto record = read_record(record_path(dir, item.run->id), ignored);
        if (record && record->status == "ok") {
            ++done;
            shown.note_best(record->best_error);
        } else {
            ++failed;
        }
        return true;
    };
    // Held by another runner: looked at again in a while.
    auto later = [&](Todo item) {
        item.not_before = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        item.held_elsewhere = true;
        todo.push_back(std::move(item));
    };

    while (true) {
        while (!stopping && running.size() < jobs && !todo.empty() &&
               todo.front().not_before <= std::chrono::steady_clock::now()) {
            Todo item = std::move(todo.front());
            todo.pop_front();
            const PlannedRun& run = *item.run;
            if (finished_elsewhere(item)) {
                continue;
            }
            const ClaimSight sight = claims.look(dir, run.id);
            if (sight.kind == ClaimSight::held) {
                later(std::move(item));
                continue;
            }
            std::error_code ec;
            if (std::filesystem::exists(saved_state_path(dir, run.id), ec)) {
                shown.say("La ejecución " + run.id + " sigue desde su estado guardado");
            }
            std::vector<std::string> args = {
                program, "run-one", dir, run.id, "--no-wait", "--record-seen", item.record_seen};
            if (sight.kind == ClaimSight::stale) {
                args.insert(args.end(), {"--take-over", sight.token});
            }
            if (options.keep_best) {
                args.push_back("--keep-best");
            }
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            // What the run says on its error output (an assertion, a crash) is kept beside
            // its record until it ends well, under a name of this runner's own.
            const std::string errors = error_path(dir, run.id);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pid_t pid = 0;
            const int error =
                posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
            posix_spawn_file_actions_destroy(&files);
            if (error != 0) {
                rusage zero{};
                record_failure(run, 127,
                               std::string("no se pudo iniciar el proceso: ") + strerror(error),
                               zero, 0);
                ++failed;
                continue;
            }
            running[pid] = {std::move(item), std::chrono::steady_clock::now()};
        }
        if (running.empty() && (todo.empty() || stopping)) {
            break;
        }
        // Runs held by other runners are counted as done as soon as their records appear.
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_sweep) {
            next_sweep = now + std::chrono::seconds(1);
            std::erase_if(todo, [&](const Todo& item) {
                return item.held_elsewhere && finished_elsewhere(item);
            });
        }
        const auto held = std::count_if(todo.begin(), todo.end(),
                                        [](const Todo& item) { return item.held_elsewhere; });
        shown.show(done, failed, running.size(), stopping ? 0 : static_cast<std::size_t>(held));

        pollfd wait_for{signals, POLLIN, 0};
        poll(&wait_for, 1, shown.tty() || !todo.empty() ? 250 : 1000);
        signalfd_siginfo info;
        while (read(signals, &info, sizeof info) == sizeof info) {
            const int s = static_cast<int>(info.ssi_signo);
            if (s != SIGCHLD && !stopping) {
                stopping = true;
                stop_signal = s;
                // A Ctrl-C reaches the runs from the terminal; other signals are passed on.
                for (const auto& [pid, child] : running) {
                    kill(pid, SIGTERM);
                }
            }
        }
        int status = 0;
        rusage usage{};
        pid_t pid = 0;
        while ((pid = wait4(-1, &status, WNOHANG, &usage)) > 0) {
            auto it = running.find(pid);
            if (it == running.end()) {
                continue;
            }
            Todo item = std::move(it->second.item);
            const PlannedRun& run = *item.run;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.start)
                    .count();
            running.erase(it);
            const std::string said = last_line_of(error_path(dir, run.id));
            if (WIFSIGNALED(status)) {
                const int s = WTERMSIG(status);
                // Its claim, if it had taken one, is left free for whoever comes next.
                release_claim_of(dir, run.id, pid);
                if (s == SIGINT || (stopping && (s == SIGTERM || s == SIGHUP))) {
                    std::remove(error_path(dir, run.id).c_str());
                    continue;  // no record: it runs again next time
                }
                record_failure(run, 128 + s, signal_reason(s) + (said.empty() ? "" : ": " + said),
                               usage, wall);
                ++failed;
                continue;
            }
            const int code = WEXITSTATUS(status);
            if (code == kRunStopped) {
                // Stopped with its state saved (a signal of its own, or the pool's).
                std::remove(error_path(dir, run.id).c_str());
                ++interrupted;
                continue;
            }
            if (code == kRunBusy) {
                // Another runner took it between this runner's look and the claim.
                std::remove(error_path(dir, run.id).c_str());
                later(std::move(item));
                continue;
            }
            std::string ignored;
            auto record = read_record(record_path(dir, run.id), ignored);
            if (code == 0 && record && record->status == "ok") {
                std::remove(error_path(dir, run.id).c_str());
                ++done;
                shown.note_best(record->best_error);
            } else if (code == 1 && record && record->status == "failed") {
                ++failed;
            } else {
                record_failure(run, code,
                               "el proceso de la ejecución terminó con estado " +
                                   std::to_string(code) + (said.empty() ? "" : ": " + said),
                               usage, wall);
                ++failed;
            }
        }
    }
    shown.show(done, failed, 0, 0, true);

    posix_spawnattr_destroy(&attributes);
    close(signals);
    sigprocmask(SIG_SETMASK, &previous, nullptr);

    if (stopping || interrupted > 0) {
        std::fprintf(stderr,
                     "Interrumpido (SIG%s): %zu hechas, %zu fallidas, %zu por hacer. Repita la "
                     "misma orden para continuar.\n",
                     sigabbrev_np(stopping ? stop_signal : SIGTERM), done, failed,
                     pending - done - failed);
        return 130;
    }
    std::fprintf(stderr, "Terminado: %zu hechas, %zu fallidas. Registros en '%s/runs'\n", done,
                 failed, dir.c_str());
    return failed == 0 ? 0 : 1;
}
