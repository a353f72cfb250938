// The throughput of a study on one core and on all of them, and what a study run costs
// besides its generations.
//
//   build/bin/study_bench [RUNS] [ITERATIONS]     (default 40 runs of 20,000 iterations)
//
// Runs one fixed study of samples/prueba.jpg with `tarnix-study run -j 1` and with every
// usable core, in fresh folders, and prints runs/s, wall and CPU time of each and their
// ratio; then the start-up cost of one run (in this process: reading, reference, first
// population, PSNR/SSIM, record and trajectory; and as a process of its own), and the
// peak resident memory of the runs' processes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "running/execute.h"
#include "plan/plan.h"
#include "records/record.h"
#include "running/run_pool.h"
#include "running/usable_cores.h"

namespace fs = std::filesystem;

namespace {

struct Timing {
    double wall = 0;
    double cpu = 0;  // of the children
    int status = 0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs a command (no shell), its output dropped, and measures it with its children.
Timing timed(const std::vector<std::string>& args) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return t;
}

std::vector<long long> peak_memory(const std::string& dir) {
    std::vector<long long> kib;
    for (const auto& entry : fs::directory_iterator(dir + "/runs")) {
        if (entry.path().extension() == ".toml") {
            std::string error;
            if (auto record = read_record(entry.path().string(), error)) {
                kib.push_back(record->max_rss_kib);
            }
        }
    }
    std::sort(kib.begin(), kib.end());
    return kib;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    const long iterations = argc > 2 ? std::atol(argv[2]) : 20000;
    const unsigned cores = usable_cores();

    const fs::path work = fs::temp_directory_path() / ("study-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::copy_file(std::string(SAMPLES_DIR) + "/prueba.jpg", work / "prueba.jpg");
    {
        std::ofstream study(work / "bench.toml");
        study << "pictures = [\"prueba.jpg\"]\nreplicates = " << runs
              << "\nseed = 1\n[base]\nmax_iter = " << iterations << "\ntolerated_error = 0\n";
    }
    const std::string study = (work / "bench.toml").string();
    std::printf("Study: %d runs of %ld iterations on samples/prueba.jpg (128 x 128), defaults\n",
                runs, iterations);
    std::printf("Usable cores: %u\n\n", cores);

    // Rounds in which the two take turns, each in fresh folders; the medians are shown, so
    // that one spell of the machine does not make the figure.
    constexpr int kRounds = 3;
    std::vector<Timing> ones, alls;
    for (int round = 0; round < kRounds; ++round) {
        const std::string tag = std::to_string(round);
        ones.push_back(timed(
            {TARNIX_STUDY, "run", study, "--out", (work / ("j1-" + tag)).string(), "-j", "1"}));
        alls.push_back(timed({TARNIX_STUDY, "run", study, "--out", (work / ("jk-" + tag)).string(),
                              "-j", std::to_string(cores)}));
        if (ones.back().status != 0 || alls.back().status != 0) {
            std::fprintf(stderr, "a study failed (status %d, %d)\n", ones.back().status,
                         alls.back().status);
            return 1;
        }
    }
    auto median_of = [](const std::vector<Timing>& t, double Timing::*field) {
        std::vector<double> v;
        for (const Timing& x : t) {
            v.push_back(x.*field);
        }
        return median(v);
    };
    const Timing one{median_of(ones, &Timing::wall), median_of(ones, &Timing::cpu), 0};
    const Timing all{median_of(alls, &Timing::wall), median_of(alls, &Timing::cpu), 0};
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        ratios.push_back(ones[round].wall / alls[round].wall);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("The median of %d rounds in which the two take turns:\n", kRounds);
    std::printf("%-10s %10s %10s %10s\n", "jobs", "wall s", "CPU s", "runs/s");
    std::printf("%-10s %10.2f %10.2f %10.2f\n", "-j 1", one.wall, one.cpu, runs / one.wall);
    std::printf("-j %-7u %10.2f %10.2f %10.2f\n", cores, all.wall, all.cpu, runs / all.wall);
    std::printf(
        "throughput ratio: %.2f on %u cores (%.2f of %u x one core); rounds %.2f to "
        "%.2f\n\n",
        ratios[kRounds / 2], cores, ratios[kRounds / 2] / cores, cores, ratios.front(),
        ratios.back());

    // What a run costs besides its generations: a run of one iteration, in this process
    // and as a process of its own, and one of the full length for the cost per generation.
    std::string error;
    auto plan = read_plan((work / "j1-0").string(), error);
    if (!plan || plan->empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    PlannedRun shortest = plan->front();
    shortest.params.max_iter = 1;
    std::vector<double> in_process, writing, full;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        ExecutedRun executed = execute_run(shortest);
        in_process.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        write_trajectory((work / "t.dat").string(), executed.trajectory,
                         executed.record.run.params.pop_size);
        write_record((work / "r.toml").string(), executed.record);
        writing.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        execute_run(plan->front());
        full.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double fixed = median(in_process);
    const double per_generation = (median(full) - fixed) / static_cast<double>(iterations - 1);
    std::printf(
        "Start-up of a run, in process (reading, reference, first population, "
        "PSNR/SSIM): %.2f ms\n",
        fixed * 1e3);
    std::printf("Record and trajectory written: %.3f ms\n", median(writing) * 1e3);
    std::printf("A generation: %.2f us; a run of %ld iterations: %.1f ms\n", per_generation * 1e6,
                iterations, median(full) * 1e3);
    std::printf(
        "A whole run as a process of its own, one at a time: %.1f ms wall "
        "(the process start and the plan read are the rest)\n\n",
        one.wall / runs * 1e3);

    const std::vector<long long> kib1 = peak_memory((work / "j1-0").string());
    const std::vector<long long> kibk = peak_memory((work / "jk-0").string());
    std::printf(
        "Peak resident memory of a run's process: median %lld KiB with -j 1, %lld KiB "
        "with -j %u (max %lld); %u at once: %lld KiB\n",
        kib1[kib1.size() / 2], kibk[kibk.size() / 2], cores, kibk.back(), cores,
        kibk[kibk.size() / 2] * static_cast<long long>(cores));
    fs::remove_all(work);
    return 0;
}
