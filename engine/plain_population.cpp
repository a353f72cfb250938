#include "plain_population.h"

#include <algorithm>
#include <vector>

#include "check.h"
#include "genetic.h"

void start_chromosomes(Population& population) {
    population.chrom.reserve(population.pop_size);
}

void add_random_chromosome(Population& population, int chrom_mode, Random& rng) {
    population.chrom.push_back(random_chromosome(population.orig, chrom_mode, rng));
}

double best_fitness(const Population& population) {
    return population.chrom[population.best].fitness;
}

void copy_best_picture(const Population& population, GrayImage& out) {
    out = population.chrom[population.best].im;
}

void copy_best_compared(const Population& population, GrayImage& out) {
    out = transform_chromosome(population.chrom[population.best], population.compare_mode).im;
}

void evaluate_population(Population& population, RunState& run) {
    if (population.iteration == 0) {
        population.start_time = run.clock();
        population.last_time = population.start_time;
    }
    ++population.iteration;
    for (std::size_t i = 0; i < population.chrom.size(); ++i) {
        Chromosome& chrom = population.chrom[i];
        Chromosome trans = transform_chromosome(chrom, population.compare_mode);
        chrom.fitness = image_mse(trans, population.torig);
        if (i == 0) {
            population.best = 0;
            population.worst_fitness = chrom.fitness;
        } else {
            if (chrom.fitness < population.chrom[population.best].fitness) {
                population.best = i;
            }
            if (chrom.fitness > population.worst_fitness) {
                population.worst_fitness = chrom.fitness;
            }
        }
    }
}

int stop_test(const Population& population) {
    return stop_test(population, best_fitness(population));
}

void select_population(Population& population, Random& rng) {
    // The new record starts as a copy of the old one (parameters, counters, clocks,
    // orig and torig); only the chromosomes are drawn anew.
    std::vector<Chromosome> old = std::move(population.chrom);
    Population next = population;
    next.chrom.reserve(old.size());

    double total = 0.0;
    for (Chromosome& chrom : old) {
        total += 1.0 / chrom.fitness;
        chrom.weight_sum = total;
    }
    next.chrom.push_back(copy_chromosome(old[population.best]));
    for (std::size_t i = 1; i < old.size(); ++i) {
        const double x = rand_below_one(rng) * total;
        // The first chromosome whose running weight x does not exceed; the running
        // weights never decrease, so a binary search finds it. A weight of 1/0 makes
        // the sums infinite; x is then infinite or, for the draw 0, not a number, which
        // exceeds nothing and so picks chromosome 0.
        const auto first = std::partition_point(
            old.begin(), old.end(), [x](const Chromosome& c) { return x > c.weight_sum; });
        const auto j = static_cast<std::size_t>(first - old.begin());
        ENGINE_CHECK(j < old.size(), "j<=population->pop_size");
        next.chrom.push_back(copy_chromosome(old[j]));
    }
    population = std::move(next);
}
