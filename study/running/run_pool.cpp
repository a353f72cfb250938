// The pool of run processes; see run_pool.h.
#include "running/run_pool.h"

#include <poll.h>
#include <signal.h>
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
#include <sstream>

#include "running/claimed_run.h"
#include "text/command_line.h"
#include "running/execute.h"
#include "running/process.h"
#include "running/progress_line.h"
#include "records/provenance.h"
#include "running/run_claim.h"
#include "text/spanish_messages.h"

namespace {

// A run to do, with its record's identity when this runner looked (record_identity()),
// and when to look at it again if another runner holds it.
struct Todo {
    const PlannedRun* run;
    std::string record_seen;
    std::chrono::steady_clock::time_point not_before;
    bool held_elsewhere = false;
};

// What a run's process says on its error output, named after this runner: runners on
// other machines may start the same run's process (to find it taken) at the same time.
std::string error_path(const std::string& dir, const std::string& id) {
    const ClaimHolder self = ClaimHolder::self();
    return dir + "/runs/" + id + "." + self.host + "-" + std::to_string(self.pid) + ".err";
}

// The last line of a short text that is not empty; empty when there is none.
std::string last_line_of(const std::string& text) {
    std::istringstream in(text);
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

double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Signals come through a descriptor, so that the pool waits for runs and for the user in
// one place; the runs' processes get them back at their default action. SIGUSR1 is a
// scheduler's warning before a time limit (the script of `slurm`).
class WatchedSignals {
  public:
    WatchedSignals() {
        sigemptyset(&set_);
        for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
            sigaddset(&set_, s);
        }
        sigprocmask(SIG_BLOCK, &set_, &previous_);
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~WatchedSignals() {
        close(fd_);
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
    WatchedSignals(const WatchedSignals&) = delete;
    WatchedSignals& operator=(const WatchedSignals&) = delete;

    const sigset_t& set() const { return set_; }

    // Waits up to `timeout_ms` for a signal; the first one other than SIGCHLD, or 0.
    int wait(int timeout_ms) {
        pollfd wait_for{fd_, POLLIN, 0};
        poll(&wait_for, 1, timeout_ms);
        int stop = 0;
        signalfd_siginfo info;
        while (read(fd_, &info, sizeof info) == sizeof info) {
            const int s = static_cast<int>(info.ssi_signo);
            if (s != SIGCHLD && stop == 0) {
                stop = s;
            }
        }
        return stop;
    }

  private:
    sigset_t set_;
    sigset_t previous_;
    int fd_ = -1;
};

class Pool {
  public:
    Pool(const std::string& dir, const PoolOptions& options)
        : dir_(dir), options_(options), jobs_(std::max(1u, options.jobs)) {}

    int run(const std::vector<PlannedRun>& plan);

  private:
    struct Child {
        Todo item;
        std::chrono::steady_clock::time_point start;
        Descriptor said;  // its error output, in memory; none: in its error file
    };

    void find_todo(const std::vector<PlannedRun>& plan);
    void start_runs();
    void start(Todo item, const ClaimSight& sight);
    bool finished_elsewhere(const Todo& item);
    void later(Todo item);
    void sweep_held();
    void stop(int signal);
    void reap();
    void ended(Todo item, pid_t pid, int status, const rusage& usage, double wall,
               const Descriptor& said);
    void record_failure(const PlannedRun& run, int exit_status, const std::string& reason,
                        const rusage& usage, double wall);
    void note_failure(const std::string& id, const std::string& reason);
    int finish();

    const std::string& dir_;
    const PoolOptions& options_;
    const unsigned jobs_;
    std::string program_;
    std::deque<Todo> todo_;  // what this part of the plan still needs
    std::size_t pending_ = 0;
    std::size_t done_before_ = 0;
    double best_before_ = std::numeric_limits<double>::infinity();
    std::optional<WatchedSignals> signals_;
    std::optional<ProgressLine> shown_;
    std::map<pid_t, Child> running_;
    std::size_t done_ = 0, failed_ = 0, interrupted_ = 0;
    int stop_signal_ = 0;  // the signal that stopped the pool; 0 while it goes on
    std::vector<std::pair<std::string, std::string>> failures_;  // this runner's: id, why
    ClaimWatcher claims_;  // other runners' claims, as this runner sees them over time
    std::chrono::steady_clock::time_point next_sweep_ = std::chrono::steady_clock::now();
};

// Each run of this part of the plan not done yet, with its record as seen now.
void Pool::find_todo(const std::vector<PlannedRun>& plan) {
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (k % options_.shard.count != options_.shard.index - 1) {
            continue;
        }
        std::string ignored;
        auto record = read_record(record_path(dir_, plan[k].id), ignored);
        if (record && record->status == "ok") {
            ++done_before_;
            best_before_ = std::min(best_before_, lowest_error(*record));
        } else {
            todo_.push_back({&plan[k], record_identity(dir_, plan[k].id), {}});
        }
    }
    pending_ = todo_.size();
}

// A run whose record changed since this runner saw it was done by another runner.
bool Pool::finished_elsewhere(const Todo& item) {
    if (record_identity(dir_, item.run->id) == item.record_seen) {
        return false;
    }
    std::string ignored;
    auto record = read_record(record_path(dir_, item.run->id), ignored);
    if (record && record->status == "ok") {
        ++done_;
        shown_->note_best(lowest_error(*record));
    } else {
        ++failed_;
    }
    return true;
}

// Held by another runner: looked at again in a while.
void Pool::later(Todo item) {
    item.not_before = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    item.held_elsewhere = true;
    todo_.push_back(std::move(item));
}

// Runs held by other runners are counted as done as soon as their records appear.
void Pool::sweep_held() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_sweep_) {
        return;
    }
    next_sweep_ = now + std::chrono::seconds(1);
    std::erase_if(
        todo_, [&](const Todo& item) { return item.held_elsewhere && finished_elsewhere(item); });
}

void Pool::start_runs() {
    while (stop_signal_ == 0 && running_.size() < jobs_ && !todo_.empty() &&
           todo_.front().not_before <= std::chrono::steady_clock::now()) {
        Todo item = std::move(todo_.front());
        todo_.pop_front();
        if (finished_elsewhere(item)) {
            continue;
        }
        const ClaimSight sight = claims_.look(dir_, item.run->id);
        if (sight.kind == ClaimSight::held) {
            later(std::move(item));
            continue;
        }
        start(std::move(item), sight);
    }
}

void Pool::start(Todo item, const ClaimSight& sight) {
    const PlannedRun& run = *item.run;
    std::error_code ec;
    if (std::filesystem::exists(saved_state_path(dir_, run.id), ec)) {
        shown_->say("La ejecución " + run.id + " sigue desde su estado guardado");
    }
    std::vector<std::string> argv = {program_,        "run-one",       dir_, run.id, "--no-wait",
                                     "--record-seen", item.record_seen};
    if (sight.kind == ClaimSight::stale) {
        argv.insert(argv.end(), {"--take-over", sight.token});
    }
    if (options_.keep_best) {
        argv.push_back("--keep-best");
    }
    // What the run says on its error output (an assertion, a crash, why it could not
    // write its record) is kept in memory, so that it is read even on a full disk, and
    // beside the record when the run fails, under a name of this runner's own.
    Descriptor said = memory_file("run-one");
    SpawnOptions spawn;
    if (said.get() >= 0) {
        spawn.error_fd = said.get();
    } else {
        spawn.error_file = error_path(dir_, run.id);
    }
    spawn.default_signals = &signals_->set();
    std::string error;
    const std::optional<pid_t> pid = spawn_process(argv, spawn, error);
    if (!pid) {
        record_failure(run, 127, "no se pudo iniciar el proceso: " + error, rusage{}, 0);
        return;
    }
    running_[*pid] = {std::move(item), std::chrono::steady_clock::now(), std::move(said)};
}

void Pool::stop(int signal) {
    stop_signal_ = signal;
    // The runs are asked too, by a signal of another kind than the pool's: a signal sent
    // to the whole process group (a terminal's Ctrl-C, systemd, `timeout`, a scheduler)
    // has reached them already, and a second one of the same kind would end them before
    // they save; one of another kind asks them once more for the same. A user's second
    // Ctrl-C still ends them at once.
    const int passed_on = signal == SIGTERM ? SIGUSR1 : SIGTERM;
    for (const auto& [pid, child] : running_) {
        kill(pid, passed_on);
    }
}

void Pool::reap() {
    int status = 0;
    rusage usage{};
    pid_t pid = 0;
    while ((pid = wait4(-1, &status, WNOHANG, &usage)) > 0) {
        auto it = running_.find(pid);
        if (it == running_.end()) {
            continue;
        }
        Todo item = std::move(it->second.item);
        const Descriptor said = std::move(it->second.said);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.start)
                .count();
        running_.erase(it);
        ended(std::move(item), pid, status, usage, wall, said);
    }
}

void Pool::ended(Todo item, pid_t pid, int status, const rusage& usage, double wall,
                 const Descriptor& output) {
    const PlannedRun& run = *item.run;
    std::string text;
    if (output.get() >= 0) {
        text = whole_text(output.get());
    } else {
        std::ifstream in(error_path(dir_, run.id));
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string said = last_line_of(text);
    // A failed run's error output is kept beside its record, as far as the disk allows.
    const auto keep_output = [&] {
        if (output.get() >= 0 && !text.empty()) {
            std::ofstream(error_path(dir_, run.id)) << text;
        }
    };
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        // Its claim, if it had taken one, is left free for whoever comes next.
        release_claim_of(dir_, run.id, pid);
        if (s == SIGINT || (stop_signal_ != 0 && (s == SIGTERM || s == SIGHUP))) {
            std::remove(error_path(dir_, run.id).c_str());
            return;  // no record: it runs again next time
        }
        keep_output();
        record_failure(run, 128 + s, signal_reason(s) + (said.empty() ? "" : ": " + said), usage,
                       wall);
        return;
    }
    const int code = WEXITSTATUS(status);
    if (code == kRunStopped) {
        // Stopped with its state saved (a signal of its own, or the pool's).
        std::remove(error_path(dir_, run.id).c_str());
        ++interrupted_;
        return;
    }
    if (code == kRunBusy) {
        // Another runner took it between this runner's look and the claim.
        std::remove(error_path(dir_, run.id).c_str());
        later(std::move(item));
        return;
    }
    std::string ignored;
    auto record = read_record(record_path(dir_, run.id), ignored);
    if (code == 0 && record && record->status == "ok") {
        std::remove(error_path(dir_, run.id).c_str());
        ++done_;
        shown_->note_best(lowest_error(*record));
    } else if (code == 1 && record && record->status == "failed") {
        keep_output();
        note_failure(run.id, record->reason);
    } else {
        keep_output();
        record_failure(run, code,
                       "el proceso de la ejecución terminó con estado " + std::to_string(code) +
                           (said.empty() ? "" : ": " + said),
                       usage, wall);
    }
}

void Pool::record_failure(const PlannedRun& run, int exit_status, const std::string& reason,
                          const rusage& usage, double wall) {
    StudyRecord record;
    record.run = run;
    record.status = "failed";
    record.stop = "failed";
    record.reason = reason;
    record.exit_status = exit_status;
    record.wall_s = wall;
    record.cpu_s = cpu_seconds(usage);
    record.max_rss_kib = usage.ru_maxrss;
    record.version = study_version();
    record.machine = machine_description();
    if (!write_record(record_path(dir_, run.id), record)) {
        // The reason stays on the console at least.
        shown_->say("No se pudo escribir el registro de la ejecución " + run.id + " (" +
                    spanish_errno(errno) + ")");
    }
    note_failure(run.id, reason);
}

// A run of this runner failed: said at once, above the progress line, and listed at the
// end.
void Pool::note_failure(const std::string& id, const std::string& reason) {
    ++failed_;
    failures_.emplace_back(id, reason);
    shown_->say("La ejecución " + id + " falló: " + reason);
}

int Pool::finish() {
    if (!failures_.empty()) {
        std::fprintf(stderr, "Ejecuciones fallidas (%zu):\n", failures_.size());
        for (const auto& [id, reason] : failures_) {
            std::fprintf(stderr, "  %s: %s\n", id.c_str(), reason.c_str());
        }
    }
    if (stop_signal_ != 0 || interrupted_ > 0) {
        std::fprintf(stderr,
                     "Interrumpido (SIG%s): %zu hechas, %zu fallidas, %zu por hacer. Repita la "
                     "misma orden para continuar.\n",
                     sigabbrev_np(stop_signal_ != 0 ? stop_signal_ : SIGTERM), done_, failed_,
                     pending_ - done_ - failed_);
        return 130;
    }
    std::fprintf(stderr, "Terminado: %zu hechas, %zu fallidas. Registros en '%s/runs'\n", done_,
                 failed_, dir_.c_str());
    return failed_ == 0 ? 0 : 1;
}

int Pool::run(const std::vector<PlannedRun>& plan) {
    find_todo(plan);
    std::fprintf(stderr, "Estudio '%s': %zu ejecuciones por hacer, %zu hechas; %u a la vez\n",
                 dir_.c_str(), pending_, done_before_, jobs_);
    shown_.emplace(pending_, done_before_);
    if (std::isfinite(best_before_)) {
        shown_->note_best(best_before_);
    }
    if (todo_.empty()) {
        return 0;
    }
    signals_.emplace();
    std::string error;
    program_ = self_executable(error).value_or("tarnix-study");
    while (true) {
        start_runs();
        if (running_.empty() && (todo_.empty() || stop_signal_ != 0)) {
            break;
        }
        sweep_held();
        const auto held = std::count_if(todo_.begin(), todo_.end(),
                                        [](const Todo& item) { return item.held_elsewhere; });
        shown_->show(done_, failed_, running_.size(),
                     stop_signal_ != 0 ? 0 : static_cast<std::size_t>(held));
        const int signal = signals_->wait(shown_->tty() || !todo_.empty() ? 250 : 1000);
        if (signal != 0 && stop_signal_ == 0) {
            stop(signal);
        }
        reap();
    }
    shown_->show(done_, failed_, 0, 0, true);
    signals_.reset();
    return finish();
}

}  // namespace

int run_pool(const std::string& dir, const std::vector<PlannedRun>& plan,
             const PoolOptions& options) {
    return Pool(dir, options).run(plan);
}
