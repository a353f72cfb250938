// The fast population against the plain one, in one process, as ratios.
//   build/bin/engine_ratio [--quick]
//
// Per generation: both populations start from the same seeded first generation of 60
// chromosomes with the default probabilities and run the same generations (they evolve
// alike, so they do the same work as the algorithm counts it); the table gives the mean
// wall and CPU time of one generation of each and their ratio, the median of five
// rounds in which the two take turns. Pictures: samples/
// prueba.jpg (128 x 128), samples/camera-256.jpg, and the latter enlarged to 1024 x 1024.
//
// Under the full model: the same at 256 x 256 with gray chromosomes, compare mode 2 (the
// blur of a = 7) and the squared Laplacian (lambda 0.3).
//
// Whole run: the program's run of 1000 iterations on camera-256.jpg with the defaults,
// files included, in a temporary directory, with each population: the median of three
// rounds in which the two take turns.
//
// Memory: the peak resident size of a child process that builds the 1024 x 1024 first
// generation and runs 20 generations, for each population; and the page faults of the
// fast population over 2,000 and over 20,000 generations of camera-256.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <type_traits>

#include "clocks.h"
#include "ga/fast_population.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "sample_picture.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

std::time_t fixed_clock() {
    return 1000;
}

// A population of either kind with the defaults, its first generation drawn; with
// `blurred`, gray and under the full model with the blur and the squared Laplacian.
template <class P>
void first_generation(P& population, const GrayImage& input, int compare_mode, Random& rng,
                      bool blurred = false) {
    static_cast<Parameters&>(population) = Config();
    population.max_iter = 100000;
    population.compare_mode = compare_mode;
    if (blurred) {
        population.chrom_mode = 2;
        population.options.full_model = true;
        population.eval_function = 1;
        population.laplace_lambda = 0.3;
        population.compare_const = 7.0;
    }
    const int chrom_mode = population.chrom_mode;
    population.orig.im = input;
    fill_border(population.orig.im);
    population.torig = transform_chromosome(population.orig, 0);
    if constexpr (std::is_same_v<P, FastPopulation>) {
        start_chromosomes(population);
        for (std::uint32_t i = 0; i < population.pop_size; ++i) {
            add_random_chromosome(population, chrom_mode, rng);
        }
    } else {
        for (std::uint32_t i = 0; i < population.pop_size; ++i) {
            population.chrom.push_back(random_chromosome(population.orig, chrom_mode, rng));
        }
    }
}

template <class P>
void generations(P& population, RunState& run, int count) {
    for (int g = 0; g < count; ++g) {
        evaluation_pass(population, run);
        select_population(population, run.rng);
        apply_crossovers(population, run.rng);
        apply_mutations(population, run.rng);
    }
}

template <class P>
Clocks time_generations(const GrayImage& input, int compare_mode, int count, bool blurred = false) {
    Log log("", nullptr);
    RunState run(log, 12345);
    run.clock = fixed_clock;
    P population;
    first_generation(population, input, compare_mode, run.rng, blurred);
    generations(population, run, 2);  // the first copies of the generation are made
    Clocks t = timed([&] { generations(population, run, count); });
    t.wall /= count;
    t.cpu /= count;
    return t;
}

// The middle one of an odd number of values.
template <class T, std::size_t N>
T median(const T (&values)[N]) {
    static_assert(N % 2 == 1);
    T sorted[N];
    std::copy(values, values + N, sorted);
    std::nth_element(sorted, sorted + N / 2, sorted + N);
    return sorted[N / 2];
}

// Rounds in which the two engines take turns: enough that one slow or fast spell of the
// machine does not make the median.
constexpr int kRounds = 5;

void per_generation(bool quick) {
    std::printf("One generation, 60 chromosomes, default probabilities (median of %d rounds)\n",
                kRounds);
    std::printf("%-11s %-7s %12s %12s %12s %12s %9s %9s\n", "picture", "compare", "plain wall",
                "plain cpu", "fast wall", "fast cpu", "wall x", "cpu x");
    for (int side : {128, 256, 1024}) {
        const GrayImage input = sample_picture(side);
        for (int compare_mode : {0, 1}) {
            int plain_count = side == 1024 ? 6 : side == 256 ? 100 : 300;
            if (quick) {
                plain_count = side == 1024 ? 2 : 20;
            }
            // Plain and fast take turns, so that a slow spell of the machine falls on both.
            Clocks plain[kRounds], fast[kRounds];
            double wall_ratio[kRounds], cpu_ratio[kRounds];
            for (int round = 0; round < kRounds; ++round) {
                plain[round] = time_generations<Population>(input, compare_mode, plain_count);
                fast[round] =
                    time_generations<FastPopulation>(input, compare_mode, quick ? 200 : 3000);
                wall_ratio[round] = plain[round].wall / fast[round].wall;
                cpu_ratio[round] = plain[round].cpu / fast[round].cpu;
            }
            auto mid = [](const Clocks(&c)[kRounds], double Clocks::*field) {
                double values[kRounds];
                for (int round = 0; round < kRounds; ++round) {
                    values[round] = c[round].*field;
                }
                return median(values);
            };
            std::printf("%4d x %-4d %-7d %10.1f us %10.1f us %10.2f us %10.2f us %8.0fx %8.0fx\n",
                        side, side, compare_mode, mid(plain, &Clocks::wall) * 1e6,
                        mid(plain, &Clocks::cpu) * 1e6, mid(fast, &Clocks::wall) * 1e6,
                        mid(fast, &Clocks::cpu) * 1e6, median(wall_ratio), median(cpu_ratio));
            std::fflush(stdout);
        }
    }
}

void full_model_blur(bool quick) {
    std::printf(
        "\nOne generation under the full model, 256 x 256, 60 gray chromosomes, compare 2 "
        "(blur a = 7), squared Laplacian (median of %d rounds)\n",
        kRounds);
    std::printf("%12s %12s %12s %12s %9s %9s\n", "plain wall", "plain cpu", "fast wall", "fast cpu",
                "wall x", "cpu x");
    const GrayImage input = sample_picture(256);
    Clocks plain[kRounds], fast[kRounds];
    double wall_ratio[kRounds], cpu_ratio[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        plain[round] = time_generations<Population>(input, 2, quick ? 2 : 20, true);
        fast[round] = time_generations<FastPopulation>(input, 2, quick ? 20 : 300, true);
        wall_ratio[round] = plain[round].wall / fast[round].wall;
        cpu_ratio[round] = plain[round].cpu / fast[round].cpu;
    }
    double values[4][kRounds];
    for (int round = 0; round < kRounds; ++round) {
        values[0][round] = plain[round].wall;
        values[1][round] = plain[round].cpu;
        values[2][round] = fast[round].wall;
        values[3][round] = fast[round].cpu;
    }
    std::printf("%9.2f ms %9.2f ms %9.3f ms %9.3f ms %8.0fx %8.0fx\n", median(values[0]) * 1e3,
                median(values[1]) * 1e3, median(values[2]) * 1e3, median(values[3]) * 1e3,
                median(wall_ratio), median(cpu_ratio));
    std::fflush(stdout);
}

// The program's run in a directory of its own: initialisation, every generation, every
// file, with the engine's console lines sent to /dev/null.
template <class P>
Clocks whole_run(int compare_mode) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("engine_ratio_" + std::to_string(getpid()) + "_" +
                      std::to_string(compare_mode) + (std::is_same_v<P, Population> ? "p" : "f"));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kSamples + "/camera-256.jpg", dir / "camera-256.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    dup2(fileno(null), 2);
    Clocks t = timed([&] {
        Log log("logfile.txt", stdout);
        RunState run(log, 4321);
        Config cfg;
        cfg.image_file = "camera-256.jpg";
        cfg.compare_mode = compare_mode;
        P population;
        if (init_population(cfg, run, population) == 0) {
            run_generations(population, run);
        }
        std::fflush(stdout);
    });
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    std::fclose(null);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    return t;
}

void whole_runs() {
    constexpr int kRunRounds = 3;
    std::printf(
        "\nWhole run, camera-256, 1000 iterations, defaults, files included "
        "(median of %d rounds)\n",
        kRunRounds);
    std::printf("%-7s %12s %12s %12s %12s %9s %9s\n", "compare", "plain wall", "plain cpu",
                "fast wall", "fast cpu", "wall x", "cpu x");
    for (int compare_mode : {0, 1}) {
        double plain_wall[kRunRounds], plain_cpu[kRunRounds], fast_wall[kRunRounds],
            fast_cpu[kRunRounds], wall_ratio[kRunRounds], cpu_ratio[kRunRounds];
        for (int round = 0; round < kRunRounds; ++round) {
            const Clocks plain = whole_run<Population>(compare_mode);
            const Clocks fast = whole_run<FastPopulation>(compare_mode);
            plain_wall[round] = plain.wall;
            plain_cpu[round] = plain.cpu;
            fast_wall[round] = fast.wall;
            fast_cpu[round] = fast.cpu;
            wall_ratio[round] = plain.wall / fast.wall;
            cpu_ratio[round] = plain.cpu / fast.cpu;
        }
        std::printf("%-7d %10.3f s %10.3f s %10.4f s %10.4f s %8.0fx %8.0fx\n", compare_mode,
                    median(plain_wall), median(plain_cpu), median(fast_wall), median(fast_cpu),
                    median(wall_ratio), median(cpu_ratio));
        std::fflush(stdout);
    }
}

// Runs `work` in a child process and returns the child's peak resident size in KiB.
template <class Work>
long child_peak_kib(Work&& work) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void memory(bool quick) {
    std::printf("\nMemory\n");
    const GrayImage large = sample_picture(1024);
    for (int compare_mode : {0, 1}) {
        const long plain = child_peak_kib(
            [&] { time_generations<Population>(large, compare_mode, quick ? 1 : 20); });
        const long fast = child_peak_kib(
            [&] { time_generations<FastPopulation>(large, compare_mode, quick ? 1 : 20); });
        std::printf("peak at 1024 x 1024, compare %d: plain %ld MiB, fast %ld MiB\n", compare_mode,
                    plain / 1024, fast / 1024);
    }
    const GrayImage camera = sample_picture(256);
    for (int compare_mode : {0, 1}) {
        long faults[2];
        int counts[2] = {2000, quick ? 4000 : 20000};
        for (int k = 0; k < 2; ++k) {
            Log log("", nullptr);
            RunState run(log, 99);
            run.clock = fixed_clock;
            FastPopulation population;
            first_generation(population, camera, compare_mode, run.rng);
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            generations(population, run, counts[k]);
            getrusage(RUSAGE_SELF, &after);
            faults[k] = after.ru_minflt - before.ru_minflt;
        }
        std::printf(
            "page faults of the fast population, camera-256, compare %d: %ld over %d "
            "generations, %ld over %d\n",
            compare_mode, faults[0], counts[0], faults[1], counts[1]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    per_generation(quick);
    full_model_blur(quick);
    whole_runs();
    memory(quick);
    return 0;
}
