// The saved state's cost: its size, the time to save and to read it, and what saving
// at the default cadence adds to a run.
//   build/bin/state_bench
//
// Size and times: a fast population of 60 with the defaults (monochrome candidates),
// its first generation and 50 more bred, on samples/camera-256.jpg and on that picture
// enlarged to 1024 x 1024; saved to a file (streamed and completed by the writer, flushed
// to the disk) and read back (decoded and put into a new population); the median of
// five rounds, wall and CPU time.
//
// Cost in a run: the program's run (files included) with the defaults on camera-256.jpg,
// 1000, 20,000 and 200,000 iterations, with the state saved at the default cadence (after each of
// the ten snapshots, and every five minutes) and with none; the median of five rounds in
// which the two take turns, and the ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "clocks.h"
#include "sample_picture.h"
#include "ga/fast_population.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "state/population_state.h"
#include "run.h"
#include "state/state_file.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

template <std::size_t N>
double median(double (&values)[N]) {
    std::nth_element(values, values + N / 2, values + N);
    return values[N / 2];
}

std::time_t fixed_clock() {
    return 1000;
}

// Saves `population` as the loop does; returns the file's size.
std::uintmax_t save(const FastPopulation& population, RunState& run, StateWriter& writer,
                    SavedRun& fields, std::vector<std::size_t>& holder,
                    std::vector<std::uint8_t>& buffer) {
    static_cast<Parameters&>(fields.config) = population;
    fields.rng = run.rng.state();
    fields.iteration = population.iteration;
    fields.torig = population.torig.im;
    number_pictures(population, fields, holder);
    std::FILE* out = writer.begin("bench.estado");
    stream_saved_run(
        fields,
        [&](std::uint32_t k, std::uint8_t* pixels) {
            read_chromosome(population, holder[k], pixels);
        },
        buffer, [out](const void* data, std::size_t size) { std::fwrite(data, 1, size, out); });
    writer.finish(true);
    int error = 0;
    writer.wait(error);
    return std::filesystem::file_size("bench.estado");
}

void state_size_and_times(int side) {
    Log log("", nullptr);
    RunState run(log, 12345);
    run.clock = fixed_clock;
    FastPopulation population;
    static_cast<Parameters&>(population) = Config();
    population.max_iter = 100000;
    population.orig.im = sample_picture(side);
    fill_border(population.orig.im);
    population.torig = transform_chromosome(population.orig, 0);
    start_chromosomes(population);
    for (std::uint32_t i = 0; i < population.pop_size; ++i) {
        add_random_chromosome(population, 0, run.rng);
    }
    for (int g = 0; g < 50; ++g) {
        evaluation_pass(population, run);
        select_population(population, run.rng);
        apply_crossovers(population, run.rng);
        apply_mutations(population, run.rng);
    }
    StateWriter writer;
    SavedRun fields;
    std::vector<std::size_t> holder;
    std::vector<std::uint8_t> buffer;
    std::uintmax_t size = 0;
    double save_wall[5], save_cpu[5], read_wall[5], read_cpu[5];
    for (int round = 0; round < 5; ++round) {
        const Clocks s =
            timed([&] { size = save(population, run, writer, fields, holder, buffer); });
        save_wall[round] = s.wall;
        save_cpu[round] = s.cpu;
        const Clocks r = timed([&] {
            SavedRun saved;
            std::uint32_t version = 0;
            read_saved_run("bench.estado", saved, version);
            FastPopulation back;
            static_cast<Parameters&>(back) = saved.config;
            back.orig = population.orig;
            back.torig.im = saved.torig;
            start_chromosomes(back);
            restore_chromosomes(back, saved);
        });
        read_wall[round] = r.wall;
        read_cpu[round] = r.cpu;
    }
    std::printf(
        "%4d x %-4d  %3u pictures  %8.1f KiB  save %7.1f ms (cpu %7.1f)  "
        "read %7.1f ms (cpu %7.1f)\n",
        side, side, fields.pictures, size / 1024.0, median(save_wall) * 1e3, median(save_cpu) * 1e3,
        median(read_wall) * 1e3, median(read_cpu) * 1e3);
    std::filesystem::remove("bench.estado");
    std::filesystem::remove(previous_state_path("bench.estado"));
}

Clocks program_run(std::uint32_t max_iter, bool saving) {
    Config cfg;
    cfg.image_file = kSamples + "/camera-256.jpg";
    cfg.max_iter = max_iter;
    Log log("logfile.txt", nullptr);
    RunSetup options;
    if (saving) {
        options.state_path = kStateFile;
    }
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    const Clocks t = timed([&] { run_restoration(cfg, 12345, log, options); });
    (void)quiet;
    return t;
}

void cost_in_a_run(std::uint32_t max_iter) {
    double with_wall[5], with_cpu[5], without_wall[5], without_cpu[5];
    for (int round = 0; round < 5; ++round) {
        const Clocks a = program_run(max_iter, false);
        const Clocks b = program_run(max_iter, true);
        without_wall[round] = a.wall;
        without_cpu[round] = a.cpu;
        with_wall[round] = b.wall;
        with_cpu[round] = b.cpu;
    }
    const double ww = median(with_wall), wc = median(with_cpu);
    const double nw = median(without_wall), nc = median(without_cpu);
    std::fprintf(stderr,
                 "camera-256, %6u iterations: without %7.3f s (cpu %7.3f), with states %7.3f s "
                 "(cpu %7.3f): %+5.2f %% wall, %+5.2f %% cpu\n",
                 max_iter, nw, nc, ww, wc, (ww / nw - 1) * 100, (wc / nc - 1) * 100);
}

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("state_bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::printf("The saved state: size, save (stream, flush to the disk, name) and read\n");
    std::fflush(stdout);
    state_size_and_times(256);
    state_size_and_times(1024);
    std::fflush(stdout);
    std::fprintf(stderr, "A run with its state saved at the default cadence, and without\n");
    cost_in_a_run(1000);
    cost_in_a_run(20000);
    cost_in_a_run(200000);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
