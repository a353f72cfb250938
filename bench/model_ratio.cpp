// The full model's cost against the written error, in one process, as ratios.
//   build/bin/model_ratio [--quick | --busqueda]   (--busqueda: the last table alone)
//
// One generation of the written operators (60 gray chromosomes, default probabilities)
// on camera-256.jpg, for compare modes 0, 1 and 2, on each population: with the written
// error and with the full model's error (eval_function 1, each restriction; under it mode
// 2 is the blur of a = 7, written it is the five-point mean). The program runs the fast
// population for both. The mean wall and CPU time of a generation, the median of three
// rounds in which the four take turns, and the full model's ratio to the written error
// on each population.
//
// Then the local search: the time per moved pixel (a pixel taken to its best value) of
// searches on lines of a 256 x 256 candidate, for each comparison (the picture, the
// five-point mean, the blur of a = 7) and each restriction, on the plain population and,
// for the blur, on the fast one; and a generation with the local search on the fast
// population against the plain one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "clocks.h"
#include "ga/fast_population.h"
#include "ga/full_model.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "sample_picture.h"

namespace {

std::time_t fixed_clock() {
    return 1000;
}

struct Model {
    const char* name;
    bool full;
    Restriction restriction;
};

// A generation's settings beside the model: the written ones, or those of a search.
struct Search {
    std::uint32_t pop_size = 60;
    bool written_off = false;  // crossovers and mutations at probability 0
    double p_local_search = 0.0;
};

template <class P>
void first_generation(P& population, const GrayImage& input, int compare_mode, const Model& m,
                      Random& rng, const Search& search = {}) {
    static_cast<Parameters&>(population) = Config();
    population.pop_size = search.pop_size;
    if (search.written_off) {
        std::fill(std::begin(population.p_cross), std::end(population.p_cross), 0.0);
        std::fill(std::begin(population.p_mut), std::end(population.p_mut), 0.0);
    }
    population.options.p_local_search = search.p_local_search;
    population.max_iter = 100000;
    population.compare_mode = compare_mode;
    population.chrom_mode = 2;
    population.options.full_model = m.full;
    population.options.restriction = m.restriction;
    population.eval_function = m.full ? 1 : 0;
    population.laplace_lambda = m.restriction == Restriction::total_variation ? 30.0 : 0.3;
    population.orig.im = input;
    fill_border(population.orig.im);
    population.torig = transform_chromosome(population.orig, 0);
    start_chromosomes(population);
    for (std::uint32_t i = 0; i < population.pop_size; ++i) {
        add_random_chromosome(population, 2, rng);
    }
}

template <class P>
Clocks time_generations(const GrayImage& input, int compare_mode, const Model& m, int count,
                        const Search& search = {}) {
    Log log("", nullptr);
    RunState run(log, 12345);
    run.clock = fixed_clock;
    P population;
    first_generation(population, input, compare_mode, m, run.rng, search);
    auto generation = [&] {
        evaluation_pass(population, run);
        select_population(population, run.rng);
        apply_crossovers(population, run.rng);
        apply_mutations(population, run.rng);
    };
    generation();
    Clocks t = timed([&] {
        for (int g = 0; g < count; ++g) {
            generation();
        }
    });
    t.wall /= count;
    t.cpu /= count;
    return t;
}

double middle(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

void per_generation(bool quick) {
    const GrayImage input = sample_picture(256);
    const Model written{"written", false, Restriction::laplacian};
    const Model models[] = {{"laplacian", true, Restriction::laplacian},
                            {"total-var", true, Restriction::total_variation}};
    const int plain_count = quick ? 5 : 40;
    const int fast_count = quick ? 100 : 1500;
    std::printf(
        "One generation at 256 x 256, 60 gray chromosomes, default probabilities "
        "(median of 3 rounds)\n");
    std::printf("%-7s %-10s %-6s %11s %11s %11s %11s %8s %8s\n", "compare", "model", "pop",
                "wrtn wall", "wrtn cpu", "full wall", "full cpu", "wall x", "cpu x");
    for (int compare_mode : {0, 1, 2}) {
        for (const Model& m : models) {
            Clocks fast[3], fast_full[3], plain[3], plain_full[3];
            for (int round = 0; round < 3; ++round) {
                fast[round] =
                    time_generations<FastPopulation>(input, compare_mode, written, fast_count);
                fast_full[round] =
                    time_generations<FastPopulation>(input, compare_mode, m, fast_count);
                plain[round] =
                    time_generations<Population>(input, compare_mode, written, plain_count);
                plain_full[round] =
                    time_generations<Population>(input, compare_mode, m, plain_count);
            }
            auto mid = [](const Clocks(&c)[3], double Clocks::*f) {
                return middle(c[0].*f, c[1].*f, c[2].*f);
            };
            auto line = [&](const char* pop, const Clocks(&w)[3], const Clocks(&f)[3]) {
                const double ww = mid(w, &Clocks::wall), wc = mid(w, &Clocks::cpu);
                const double fw = mid(f, &Clocks::wall), fc = mid(f, &Clocks::cpu);
                std::printf("%-7d %-10s %-6s %8.1f us %8.1f us %8.1f us %8.1f us %7.2fx %7.2fx\n",
                            compare_mode, m.name, pop, ww * 1e6, wc * 1e6, fw * 1e6, fc * 1e6,
                            fw / ww, fc / wc);
            };
            line("fast", fast, fast_full);
            line("plain", plain, plain_full);
            std::fflush(stdout);
        }
    }
}

// The time of `searches` local searches on a first generation of population P.
template <class P>
Clocks search_time(const GrayImage& input, int compare_mode, Restriction r, int searches) {
    P p;
    Random rng(7);
    first_generation(p, input, compare_mode, Model{"", true, r}, rng);
    return timed([&] {
        for (int s = 0; s < searches; ++s) {
            local_search(p, static_cast<std::size_t>(s) % p.pop_size, rng);
        }
    });
}

void local_search_cost(bool quick) {
    const GrayImage input = sample_picture(256);
    std::printf(
        "\nThe local search on lines of a 256 x 256 gray candidate: time per moved "
        "pixel\n");
    std::printf("%-12s %-10s %12s %12s\n", "compared as", "restrict", "wall/pixel", "cpu/pixel");
    struct Comparison {
        const char* name;
        int mode;
        bool fast;  // on the fast population
    } comparisons[] = {
        {"picture", 0, false}, {"mean", 1, false}, {"blur a=7", 2, false}, {"blur, fast", 2, true}};
    for (const Comparison& k : comparisons) {
        for (Restriction r : {Restriction::laplacian, Restriction::total_variation}) {
            const int searches = quick ? 4 : (k.mode == 2 && !k.fast ? 20 : 400);
            const Clocks t = k.fast ? search_time<FastPopulation>(input, k.mode, r, searches)
                                    : search_time<Population>(input, k.mode, r, searches);
            const double pixels = static_cast<double>(searches) * 254;
            std::printf("%-12s %-10s %9.2f us %9.2f us\n", k.name, restriction_word(r),
                        t.wall / pixels * 1e6, t.cpu / pixels * 1e6);
            std::fflush(stdout);
        }
    }
}

// A generation with the local search on each population, the two taking turns: the
// searches that restore (6 chromosomes, the written operators off, every chromosome
// searched) and the written operators with a few searches (60 chromosomes, P = 0.1).
void search_generation(bool quick) {
    const GrayImage input = sample_picture(256);
    const Model tv{"total-var", true, Restriction::total_variation};
    struct Case {
        const char* name;
        Search search;
        int count;
    } cases[] = {{"6, written off, P=1", {6, true, 1.0}, quick ? 3 : 200},
                 {"60, written on, P=0.1", {60, false, 0.1}, quick ? 3 : 100}};
    std::printf(
        "\nA generation with the local search at 256 x 256, total variation, compared as "
        "itself (median of 3 rounds)\n");
    std::printf("%-22s %12s %12s %12s %12s %8s %8s\n", "chromosomes, search", "fast wall",
                "fast cpu", "plain wall", "plain cpu", "wall x", "cpu x");
    for (const Case& k : cases) {
        Clocks fast[3], plain[3];
        for (int round = 0; round < 3; ++round) {
            fast[round] = time_generations<FastPopulation>(input, 0, tv, k.count, k.search);
            plain[round] = time_generations<Population>(input, 0, tv, k.count, k.search);
        }
        auto mid = [](const Clocks(&c)[3], double Clocks::*f) {
            return middle(c[0].*f, c[1].*f, c[2].*f);
        };
        const double fw = mid(fast, &Clocks::wall), fc = mid(fast, &Clocks::cpu);
        const double pw = mid(plain, &Clocks::wall), pc = mid(plain, &Clocks::cpu);
        std::printf("%-22s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %7.2fx %7.2fx\n", k.name, fw * 1e3,
                    fc * 1e3, pw * 1e3, pc * 1e3, pw / fw, pc / fc);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool search_only = argc > 1 && std::strcmp(argv[1], "--busqueda") == 0;
    if (search_only) {
        search_generation(false);
        return 0;
    }
    per_generation(quick);
    local_search_cost(quick);
    search_generation(quick);
    return 0;
}
