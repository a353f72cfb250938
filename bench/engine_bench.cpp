// Speed of the engine's building blocks on the 256 x 256 sample.
//   build/bin/engine_bench
// (build/bin/engine_ratio sets the fast population against the plain one.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <type_traits>

#include "ga/fast_population.h"
#include "ga/genaux.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"

namespace {

const std::string kSample = std::string(SAMPLES_DIR) + "/camera-256.jpg";

Chromosome sample_chromosome() {
    Chromosome c;
    c.im = read_image(kSample).image;
    fill_border(c.im);
    return c;
}

void BM_ReadJpeg(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_image(kSample));
    }
}
BENCHMARK(BM_ReadJpeg);

void BM_RandomChromosome(benchmark::State& state) {
    const Chromosome orig = sample_chromosome();
    Random rng(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(random_chromosome(orig, static_cast<int>(state.range(0)), rng));
    }
}
BENCHMARK(BM_RandomChromosome)->Arg(0)->Arg(2);

void BM_NeighbourMean(benchmark::State& state) {
    const Chromosome orig = sample_chromosome();
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform_chromosome(orig, 1));
    }
}
BENCHMARK(BM_NeighbourMean);

void BM_GaussianNoise(benchmark::State& state) {
    const Chromosome orig = sample_chromosome();
    Random rng(1);
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    for (auto _ : state) {
        GrayImage im = orig.im;
        benchmark::DoNotOptimize(add_gaussian_noise(im, 0.1f, 0.0f, rng));
    }
    (void)quiet;
}
BENCHMARK(BM_GaussianNoise);

// One generation of the default run (60 chromosomes, default probabilities) on the
// 256 x 256 sample: evaluation, selection, crossover and mutation, with the plain
// population and with the shared-picture one the program runs. Items per second is
// iterations per second.
template <class P>
void BM_Generation(benchmark::State& state) {
    Log log("", nullptr);
    RunState run(log, 1);
    P population;
    static_cast<Parameters&>(population) = Config();
    population.max_iter = 1000000;
    population.orig = sample_chromosome();
    population.torig = transform_chromosome(population.orig, 0);
    population.compare_mode = static_cast<int>(state.range(0));
    if constexpr (std::is_same_v<P, FastPopulation>) {
        start_chromosomes(population);
        for (std::uint32_t i = 0; i < population.pop_size; ++i) {
            add_random_chromosome(population, 0, run.rng);
        }
    } else {
        for (std::uint32_t i = 0; i < population.pop_size; ++i) {
            population.chrom.push_back(random_chromosome(population.orig, 0, run.rng));
        }
    }
    for (auto _ : state) {
        evaluation_pass(population, run);
        select_population(population, run.rng);
        apply_crossovers(population, run.rng);
        apply_mutations(population, run.rng);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Generation<Population>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generation<FastPopulation>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
