// The plain population: its first chromosomes, its evaluation, selection, crossover and
// mutation, and what the loop reads of it.
#include "plain_population.h"

#include <algorithm>
#include <vector>

#include "check.h"
#include "gengrf.h"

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

RunView run_view(const Population& population) {
    return RunView{population, image_rows(population.orig.im), image_cols(population.orig.im),
                   population.iteration > 0 ? best_fitness(population) : 0.0};
}

void evaluate_population(Population& population) {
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

void apply_crossovers(Population& population, Random& rng) {
    for (int kind = 0; kind < kCrossoverKinds; ++kind) {
        for (std::size_t i = 0; i < population.pop_size; ++i) {
            if (rand_above_zero(rng) < population.p_cross[kind]) {
                auto j = static_cast<std::size_t>(rand_below_one(rng) * population.pop_size);
                ++population.cross_count[kind];
                cross_chromosomes(population, kind, i, j, rng);
            }
        }
    }
}

namespace {

// A line of interior pixels: row `index` (columns 1 to cols-2) or column `index` (rows
// 1 to rows-2). `at(image, k)` is its k-th pixel.
struct Line {
    bool is_row;
    int index;
    std::uint8_t& at(GrayImage& image, int k) const {
        return is_row ? image.at(index, k) : image.at(k, index);
    }
};

}  // namespace

void cross_chromosomes(Population& population, int kind, std::size_t i, std::size_t j,
                       Random& rng) {
    const bool is_row = rng.next() % 2 == 0;
    if (kind < 0 || kind >= kCrossoverKinds) {
        return;
    }
    GrayImage& a = population.chrom[i].im;
    GrayImage& b = population.chrom[j].im;
    // The line runs across the other dimension, leaving its first and last pixel alone.
    const int lines = is_row ? image_rows(a) : image_cols(a);
    const int length = is_row ? image_cols(a) : image_rows(a);
    const Line first{is_row, rand_index(rng, lines - 2) + 1};
    if (kind == kCrossRowColumnUniform || kind == kCrossRowColumnRandom) {
        const Line second{
            is_row, kind == kCrossRowColumnRandom ? rand_index(rng, lines - 2) + 1 : first.index};
        for (int k = 1; k <= length - 2; ++k) {
            const std::uint8_t x = first.at(a, k);
            const std::uint8_t y = second.at(b, k);
            first.at(a, k) = y;
            second.at(b, k) = x;
        }
        return;
    }
    // The blend weight starts near one half and falls toward 0 at the iteration limit.
    const double d = (1.0 - run_fraction(population.iteration, population.max_iter)) * 0.5;
    const double e = 1.0 - d;
    const Line second{is_row, rand_index(rng, lines - 2) + 1};
    for (int k = 1; k <= length - 2; ++k) {
        const int x1 = first.at(a, k);
        const int x2 = second.at(a, k);
        first.at(a, k) = clamp_pixel(static_cast<int>(d * x1 + e * x2), population.chrom_mode);
        first.at(b, k) = clamp_pixel(static_cast<int>(d * x2 + e * x1), population.chrom_mode);
    }
}

void apply_mutations(Population& population, Random& rng) {
    for (int kind = 0; kind < kMutationKinds; ++kind) {
        for (std::size_t i = 0; i < population.pop_size; ++i) {
            if (rand_above_zero(rng) < population.p_mut[kind]) {
                ++population.mut_count[kind];
                mutate_chromosome(population, i, kind, rng);
            }
        }
    }
}

void mutate_chromosome(Population& population, std::size_t i, int kind, Random& rng) {
    GrayImage& im = population.chrom[i].im;
    const int r = rand_index(rng, image_rows(im) - 3) + 1;
    const int c = rand_index(rng, image_cols(im) - 3) + 1;
    if (kind == kMutUniform) {
        const double sum =
            static_cast<double>(get_pixel(im, r - 1, c - 1)) + get_pixel(im, r - 1, c) +
            get_pixel(im, r - 1, c + 1) + get_pixel(im, r, c - 1) + get_pixel(im, r, c + 1) +
            get_pixel(im, r + 1, c - 1) + get_pixel(im, r + 1, c) + get_pixel(im, r + 1, c + 1);
        const double mean = sum / 8.0;
        if (population.chrom_mode != 0) {
            set_pixel(im, r, c, static_cast<int>(mean));
        } else {
            set_pixel(im, r, c, mean > 128.0 ? 255 : 0);
        }
    } else if (kind == kMutNonUniform) {
        const int p = get_pixel(im, r, c);
        const int direction = static_cast<int>(rng.next() / 32767.0 * 255);
        int v;
        if (direction > 128) {
            v = p + nonuniform_delta(rng, population.iteration, population.max_iter, 256 - p,
                                     population.mut_exponent);
            if (v > 255) {
                v = 255;
            }
        } else {
            v = p - nonuniform_delta(rng, population.iteration, population.max_iter, p,
                                     population.mut_exponent);
        }
        set_pixel(im, r, c, clamp_pixel(v, population.chrom_mode));
    }
}
