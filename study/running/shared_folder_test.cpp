// Runners on one study folder, the real tarnix-study processes: several at once, each
// run done by one of them, once; a runner killed mid-run leaves its run to the others,
// which take it over; a run-one waits for the runner that holds its run. Runs stopped
// (a signal to the runner, to run-one, Ctrl-C), once or more, go on from their saved
// states, to the records of an uninterrupted study.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "running/claimed_run.h"
#include "plan/plan.h"
#include "records/record.h"
#include "running/run_claim.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A tarnix-study process in its own process group, its output in `out`.
pid_t start_study(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(out.c_str(), "a", stderr);
        std::vector<char*> argv = {const_cast<char*>(TARNIX_STUDY_PATH)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TARNIX_STUDY_PATH, argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Done>
bool wait_until(Done done, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

void write_study(const std::string& file, const std::string& sweep, int replicates) {
    fs::copy_file(std::string(SAMPLES_DIR) + "/prueba.jpg", "prueba.jpg",
                  fs::copy_options::overwrite_existing);
    write_file(file, "pictures = [\"prueba.jpg\"]\nreplicates = " + std::to_string(replicates) +
                         "\nseed = 21\n[base]\ntolerated_error = 0\nchrom_mode = 2\n[sweep]\n" +
                         sweep);
}

std::vector<PlannedRun> plan_of(const std::string& dir) {
    std::string error;
    auto plan = read_plan(dir, error);
    EXPECT_TRUE(plan) << error;
    return plan ? *plan : std::vector<PlannedRun>{};
}

// The processes running `run-one` for run `id` of folder `dir`, with their parents.
std::map<pid_t, pid_t> run_one_processes(const std::string& dir, const std::string& id) {
    std::map<pid_t, pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = read_file(entry.path().string() + "/cmdline");
        for (char& c : cmdline) {
            c = c == '\0' ? ' ' : c;
        }
        if (cmdline.find(" run-one " + dir + " " + id) == std::string::npos) {
            continue;
        }
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z') {
            found[std::stoi(name)] = ppid;
        }
    }
    return found;
}

// Counts, by run id, the records that appear in a folder: a run done twice would be
// recorded twice.
class RecordWrites {
  public:
    explicit RecordWrites(const std::string& runs) : fd_(inotify_init1(IN_NONBLOCK)) {
        fs::create_directories(runs);
        EXPECT_GE(inotify_add_watch(fd_, runs.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~RecordWrites() { close(fd_); }

    std::map<std::string, int> counts() {
        alignas(inotify_event) char buffer[65536];
        ssize_t n = 0;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.size() > 5 && name[0] != '.' &&
                    name.compare(name.size() - 5, 5, ".toml") == 0) {
                    ++counts_[name.substr(0, name.size() - 5)];
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        return counts_;
    }

  private:
    int fd_;
    std::map<std::string, int> counts_;
};

// Every record of a folder without the times and memory of its run, and its trajectory.
std::map<std::string, std::string> records_without_times(const std::string& dir) {
    std::map<std::string, std::string> records;
    for (const PlannedRun& run : plan_of(dir)) {
        std::string kept, line;
        for (char c : read_file(record_path(dir, run.id))) {
            line += c;
            if (c == '\n') {
                if (line.rfind("wall_s", 0) != 0 && line.rfind("cpu_s", 0) != 0 &&
                    line.rfind("max_rss_kib", 0) != 0) {
                    kept += line;
                }
                line.clear();
            }
        }
        records[run.id] = kept + read_file(trajectory_path(dir, run.id));
    }
    return records;
}

std::vector<std::string> claim_files(const std::string& dir) {
    std::vector<std::string> claims;
    for (const auto& entry : fs::directory_iterator(dir + "/runs")) {
        if (entry.path().filename().string().find(".claim") != std::string::npos) {
            claims.push_back(entry.path().filename().string());
        }
    }
    return claims;
}

// Runners started together, each `run DIR -j 1`: every run done once, by one of them,
// the same records as one runner's.
TEST(SharedFolderTest, RunnersStartedTogetherDoEachRunOnce) {
    for (int runners : {2, 3}) {
        ScopedTempDir temp;
        write_study("s.toml", "p_mut = [[0.007, 0.007], [0.05, 0.05], [0.1, 0.1]]\n", 3);
        const std::string dir = fs::absolute("s").string();
        ASSERT_EQ(wait_status(start_study({"plan", "s.toml"}, "plan.txt")), 0);
        RecordWrites writes(dir + "/runs");

        std::vector<pid_t> pids;
        for (int r = 0; r < runners; ++r) {
            pids.push_back(start_study({"run", dir, "-j", "1"}, "runner" + std::to_string(r)));
        }
        for (int r = 0; r < runners; ++r) {
            EXPECT_EQ(wait_status(pids[r]), 0)
                << runners << " runners: " << read_file("runner" + std::to_string(r));
        }
        const std::vector<PlannedRun> plan = plan_of(dir);
        ASSERT_EQ(plan.size(), 9u);
        const std::map<std::string, int> counts = writes.counts();
        for (const PlannedRun& run : plan) {
            EXPECT_EQ(counts.count(run.id) ? counts.at(run.id) : 0, 1)
                << runners << " runners: run " << run.id << " recorded that many times";
        }
        EXPECT_TRUE(claim_files(dir).empty());

        ASSERT_EQ(wait_status(start_study({"run", "s.toml", "--out", "one", "-j", "2"}, "one.txt")),
                  0)
            << read_file("one.txt");
        EXPECT_EQ(records_without_times(dir), records_without_times("one")) << runners;
    }
}

// Two runners; the first is killed outright (its whole process group) in the middle of a
// run. The second does what is left, the killed runner's run among them, which it takes
// over as soon as it comes to it: the records of an uninterrupted study.
TEST(SharedFolderTest, ARunnerKilledMidRunLeavesItsRunToTheOthers) {
    ScopedTempDir temp;
    // The first two runs are long enough to be killed in the middle.
    write_study("s.toml", "max_iter = [120000, 3000]\n", 2);
    const std::string dir = fs::absolute("s").string();
    ASSERT_EQ(wait_status(start_study({"plan", "s.toml"}, "plan.txt")), 0);
    const std::vector<PlannedRun> plan = plan_of(dir);
    ASSERT_EQ(plan.size(), 4u);
    ASSERT_EQ(plan[0].params.max_iter, 120000u);
    RecordWrites writes(dir + "/runs");

    const pid_t first = start_study({"run", dir, "-j", "1"}, "first.txt");
    std::map<pid_t, pid_t> killed_run;
    ASSERT_TRUE(wait_until([&] {
        killed_run = run_one_processes(dir, plan[0].id);
        return !killed_run.empty() && fs::exists(claim_path(dir, plan[0].id, 1));
    }));
    const pid_t second = start_study({"run", dir, "-j", "1"}, "second.txt");
    ASSERT_TRUE(wait_until([&] { return !run_one_processes(dir, plan[1].id).empty(); }))
        << read_file("second.txt");
    ASSERT_FALSE(fs::exists(record_path(dir, plan[0].id))) << "the run ended before the kill";
    kill(-first, SIGKILL);
    EXPECT_EQ(wait_status(first), 128 + SIGKILL);

    EXPECT_EQ(wait_status(second), 0) << read_file("second.txt");
    const std::map<std::string, int> counts = writes.counts();
    for (const PlannedRun& run : plan) {
        EXPECT_EQ(counts.count(run.id) ? counts.at(run.id) : 0, 1) << run.id;
    }
    EXPECT_TRUE(claim_files(dir).empty());
    ASSERT_EQ(wait_status(start_study({"run", "s.toml", "--out", "one", "-j", "2"}, "one.txt")), 0);
    EXPECT_EQ(records_without_times(dir), records_without_times("one"));
}

// run-one, as GNU parallel starts it, on a run another process holds: it waits, says
// for whom, and takes the run over when that process dies without finishing it.
TEST(SharedFolderTest, RunOneWaitsForTheHolderAndTakesOverWhenItDies) {
    ScopedTempDir temp;
    write_study("s.toml", "max_iter = [120000]\n", 1);
    const std::string dir = fs::absolute("s").string();
    ASSERT_EQ(wait_status(start_study({"plan", "s.toml"}, "plan.txt")), 0);
    const std::string id = plan_of(dir).at(0).id;
    RecordWrites writes(dir + "/runs");

    const pid_t holder = start_study({"run-one", dir, id}, "holder.txt");
    ASSERT_TRUE(wait_until([&] { return fs::exists(claim_path(dir, id, 1)); }));
    const pid_t waiter = start_study({"run-one", dir, id}, "waiter.txt");
    ASSERT_TRUE(wait_until([] {
        return read_file("waiter.txt").find("está en curso en") != std::string::npos;
    })) << read_file("waiter.txt");
    // --no-wait ends at once while the run is held.
    EXPECT_EQ(wait_status(start_study({"run-one", dir, id, "--no-wait"}, "busy.txt")), 75);
    ASSERT_FALSE(fs::exists(record_path(dir, id)));
    kill(holder, SIGKILL);
    EXPECT_EQ(wait_status(holder), 128 + SIGKILL);

    EXPECT_EQ(wait_status(waiter), 0) << read_file("waiter.txt");
    EXPECT_EQ(writes.counts()[id], 1);
    EXPECT_TRUE(fs::exists(trajectory_path(dir, id)));
    EXPECT_TRUE(claim_files(dir).empty());
}

// Whether `pid` holds a claim of run `id`: one of its claim files names it, and not as
// one left free.
bool holds_claim(const std::string& dir, const std::string& id, pid_t pid) {
    for (int n = 1; fs::exists(claim_path(dir, id, n)); ++n) {
        const std::string text = read_file(claim_path(dir, id, n));
        if (text.rfind("released", 0) != 0 &&
            text.find("\npid " + std::to_string(pid) + "\n") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool saved_states_left(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir + "/runs")) {
        if (entry.path().filename().string().find(".estado") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs stopped in the middle, once or twice, by a signal to `run`, Ctrl-C or SIGTERM to
// its process group or a signal to `run-one`, then run to their end: each goes on from its
// saved state, and the records are those of the same study uninterrupted.
TEST(SavedStateStudyTest, StoppedRunsGoOnFromTheirStatesToTheSameRecords) {
    struct Case {
        const char* name;
        bool run_one;  // the route: run-one for each run, or run -j 2
        int signal;
        bool to_group;  // the signal to the process group, as a terminal's Ctrl-C
        int stops;
    };
    const Case cases[] = {
        {"run, SIGTERM", false, SIGTERM, false, 1},
        {"run, Ctrl-C", false, SIGINT, true, 2},
        // As systemd, `timeout` and a scheduler stop a job: each run gets it from the
        // group and the pool's own stop besides.
        {"run, SIGTERM to its group", false, SIGTERM, true, 2},
        {"run, SIGUSR1 (Slurm's warning)", false, SIGUSR1, false, 1},
        {"run-one, SIGUSR1 twice", true, SIGUSR1, false, 2},
    };
    ScopedTempDir temp;
    write_study("s.toml", "p_mut = [[0.007, 0.007], [0.05, 0.05]]\nmax_iter = [150000]\n", 1);
    ASSERT_EQ(wait_status(start_study({"run", "s.toml", "--out", "whole", "-j", "2"}, "whole.txt")),
              0)
        << read_file("whole.txt");

    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string dir = fs::absolute("stopped-" + std::to_string(k)).string();
        ASSERT_EQ(wait_status(start_study({"plan", "s.toml", "--out", dir}, "plan.txt")), 0);
        const std::vector<PlannedRun> plan = plan_of(dir);
        ASSERT_EQ(plan.size(), 2u);
        auto start = [&](const std::string& out) {
            std::vector<pid_t> pids;
            if (c.run_one) {
                for (const PlannedRun& run : plan) {
                    pids.push_back(start_study({"run-one", dir, run.id}, out + run.id));
                }
            } else {
                pids.push_back(start_study({"run", dir, "-j", "2"}, out));
            }
            return pids;
        };
        for (int stop = 0; stop < c.stops; ++stop) {
            const std::vector<pid_t> pids = start("stop" + std::to_string(stop));
            // Both runs under way, each claimed by its run-one.
            ASSERT_TRUE(wait_until([&] {
                for (const PlannedRun& run : plan) {
                    bool held = false;
                    for (const auto& [pid, parent] : run_one_processes(dir, run.id)) {
                        held = held || holds_claim(dir, run.id, pid);
                    }
                    if (!held) {
                        return false;
                    }
                }
                return true;
            })) << c.name;
            // The states before the stop: each run saves a new one on it.
            std::vector<std::string> before;
            for (const PlannedRun& run : plan) {
                const std::string state = saved_state_path(dir, run.id);
                before.push_back(fs::exists(state) ? read_file(state) : std::string());
            }
            for (pid_t pid : pids) {
                kill(c.to_group ? -pid : pid, c.signal);
            }
            for (pid_t pid : pids) {
                EXPECT_EQ(wait_status(pid), kRunStopped) << c.name;
            }
            for (std::size_t r = 0; r < plan.size(); ++r) {
                const std::string state = saved_state_path(dir, plan[r].id);
                EXPECT_FALSE(fs::exists(record_path(dir, plan[r].id))) << c.name;
                ASSERT_TRUE(fs::exists(state)) << c.name;
                EXPECT_NE(read_file(state), before[r])
                    << c.name << ": run " << plan[r].id << " saved no state on this stop";
            }
        }
        const std::vector<pid_t> pids = start("end");
        for (pid_t pid : pids) {
            EXPECT_EQ(wait_status(pid), 0) << c.name;
        }
        const std::string said = c.run_one
                                     ? read_file("end" + plan[0].id) + read_file("end" + plan[1].id)
                                     : read_file("end");
        EXPECT_NE(said.find("sigue desde su estado guardado"), std::string::npos)
            << c.name << ": " << said;
        EXPECT_EQ(records_without_times(dir), records_without_times("whole")) << c.name;
        EXPECT_FALSE(saved_states_left(dir)) << c.name;
        EXPECT_TRUE(claim_files(dir).empty()) << c.name;
    }
}

}  // namespace
