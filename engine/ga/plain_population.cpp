// The plain population: its first chromosomes, its evaluation, selection, crossover and
// mutation, and what the loop reads of it.
#include "ga/plain_population.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "ga/check.h"
#include "ga/full_model.h"
#include "ga/gengrf.h"

void start_chromosomes(Population& population) {
    population.chrom.reserve(population.pop_size);
}

void add_random_chromosome(Population& population, int chrom_mode, Random& rng) {
    population.chrom.push_back(random_chromosome(population.orig, chrom_mode, rng));
}

void add_picture_chromosome(Population& population, const GrayImage& picture) {
    Chromosome chrom;
    chrom.im = copy_image(picture);
    population.chrom.push_back(std::move(chrom));
}

double best_fitness(const Population& population) {
    return population.chrom[population.best].fitness;
}

void copy_best_picture(const Population& population, GrayImage& out) {
    out = population.chrom[population.best].im;
}

void copy_best_compared(const Population& population, GrayImage& out) {
    out = model_transform(population.chrom[population.best], population.compare_mode,
                          population.compare_const, population.options.full_model)
              .im;
}

RunView run_view(const Population& population) {
    return RunView{population, image_rows(population.orig.im), image_cols(population.orig.im),
                   population.iteration > 0 ? best_fitness(population) : 0.0};
}

ModelSettings model_settings(const RunRecord& record) {
    return ModelSettings{record.options, record.compare_mode, record.compare_const,
                         record.eval_function, record.laplace_lambda};
}

void evaluate_population(Population& population) {
    ++population.iteration;
    const ModelSettings model = model_settings(population);
    for (std::size_t i = 0; i < population.chrom.size(); ++i) {
        Chromosome& chrom = population.chrom[i];
        chrom.fitness = candidate_error(chrom, population.torig, model);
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
    // The local search draws only when it is asked for: the written run's draws stay as
    // they are.
    if (population.options.p_local_search > 0.0) {
        for (std::size_t i = 0; i < population.pop_size; ++i) {
            if (rand_above_zero(rng) < population.options.p_local_search) {
                ++population.local_count;
                local_search(population, i, rng);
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

namespace {

// What a change of pixel (r, c) alone changes of a candidate's error, before the scale
// (rows x cols)^2: the squared differences of the compared pixels it reaches, and the
// restriction's terms it is in.
struct PixelCost {
    const ModelSettings& model;
    const GrayImage& reference;
    bool blur;        // compared through the full model's blur
    bool mean;        // compared through the five-point mean
    bool restricted;  // the error carries the restriction
    std::vector<double> weights;
    BlurNear* near;  // the blur's sums along the rows kept between tries, or null

    double operator()(const GrayImage& x, int r, int c) const {
        const int rows = x.rows();
        const int cols = x.cols();
        std::int64_t squared = 0;
        auto add = [&](int y, int z, int compared) {
            const int d = reference.at(y, z) - compared;
            squared += d * d;
        };
        if (blur && near != nullptr) {
            squared = near->squared(x, reference);
        } else if (blur) {
            const int radius = static_cast<int>(weights.size() / 2);
            const int top = r - radius <= 1 ? 1 : r - radius;
            const int bottom = r + radius >= rows - 2 ? rows - 2 : r + radius;
            const int left = c - radius <= 1 ? 1 : c - radius;
            const int right = c + radius >= cols - 2 ? cols - 2 : c + radius;
            for (int y = top; y <= bottom; ++y) {
                for (int z = left; z <= right; ++z) {
                    add(y, z, blurred_at(x, y, z, weights));
                }
            }
        } else if (mean) {
            static constexpr int kAround[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& step : kAround) {
                const int y = r + step[0];
                const int z = c + step[1];
                if (y < 1 || y > rows - 2 || z < 1 || z > cols - 2) {
                    continue;
                }
                add(y, z,
                    x.at(y, z) / 5 + x.at(y - 1, z) / 5 + x.at(y, z - 1) / 5 + x.at(y + 1, z) / 5 +
                        x.at(y, z + 1) / 5);
            }
        } else {
            add(r, c, x.at(r, c));
        }
        double cost = static_cast<double>(squared);
        if (restricted) {
            cost += model.laplace_lambda *
                    static_cast<double>(restriction_near(x, r, c, model.options.restriction));
        }
        return cost;
    }
};

// The value of pixel (r, c) that gives the lowest cost, the pixel's own value when none
// gives less; the pixel is left at that value. With gray chromosomes (chrom_mode 2) the
// values 0, 17, ..., 255 are tried, then the 16 on each side of the best of them; with
// black-and-white ones, 0 and 255.
void best_value(GrayImage& x, int r, int c, int chrom_mode, const PixelCost& cost) {
    std::uint8_t& pixel = x.at(r, c);
    const std::uint8_t own = pixel;
    std::uint8_t best = own;
    if (cost.blur && cost.near != nullptr) {
        cost.near->place(x, r, c);
    }
    double lowest = cost(x, r, c);
    auto consider = [&](int v) {
        pixel = static_cast<std::uint8_t>(v);
        const double at = cost(x, r, c);
        if (at < lowest) {
            lowest = at;
            best = static_cast<std::uint8_t>(v);
        }
    };
    if (chrom_mode != 2) {
        consider(0);
        consider(255);
    } else {
        for (int v = 0; v <= 255; v += 17) {
            consider(v);
        }
        const int centre = best;
        for (int v = std::max(0, centre - 16); v <= std::min(255, centre + 16); ++v) {
            consider(v);
        }
    }
    pixel = best;
}

// Moves the run of equal pixels k0..k1 of a line together by the step that lowers the
// error most (of ±1, ±2, ±4, ±8 and ±16), or leaves it. For a picture compared as itself
// with total variation (or no restriction) the sum of the pixels' costs changes exactly
// as the error does: the pairs inside the run keep their difference.
void best_run_shift(GrayImage& x, const std::vector<std::pair<int, int>>& run,
                    const PixelCost& cost) {
    auto total = [&] {
        double sum = 0.0;
        for (const auto& [r, c] : run) {
            sum += cost(x, r, c);
        }
        return sum;
    };
    const int own = x.at(run[0].first, run[0].second);
    auto set = [&](int v) {
        for (const auto& [r, c] : run) {
            x.at(r, c) = static_cast<std::uint8_t>(v);
        }
    };
    double lowest = total();
    int best = own;
    for (int step : {-16, -8, -4, -2, -1, 1, 2, 4, 8, 16}) {
        const int v = own + step;
        if (v < 0 || v > 255) {
            continue;
        }
        set(v);
        const double at = total();
        if (at < lowest) {
            lowest = at;
            best = v;
        }
    }
    set(best);
}

// The flat regions of a picture: 4-connected inner pixels of one value, found by a
// flood fill bounded to kRegionLimit pixels (a bounded fill is a part of its region, and
// is moved as exactly as a whole one). One scratch per thread, kept between searches.
constexpr std::size_t kRegionLimit = 4096;

struct RegionScratch {
    std::vector<std::uint32_t> mark;  // per pixel, the stamp of the last region it was in
    std::uint32_t stamp = 0;
    std::vector<int> members;    // the region's pixels, as r * cols + c
    std::vector<int> bordering;  // the value of each outside neighbour of each member
};

// Moves the flat region of inner pixel (r, c) as one by the shift that lowers the error
// most, or leaves it. For a picture compared as itself with total variation (or no
// restriction) only the region's own squared differences and the pairs across its
// border change: shifting it by d changes the error (before the scale) by
//     -2 d sum(y - v) + n d^2 + lambda * sum over the border (|v + d - w| - |v - w|),
// a convex function of d, so the walk up (or down) from 0 stops at its lowest point.
// Every pixel of the region is marked with the search's next stamp.
void best_region_shift(GrayImage& x, const GrayImage& y, int r, int c, double lambda,
                       RegionScratch& s) {
    const int rows = x.rows();
    const int cols = x.cols();
    ++s.stamp;
    const int v = x.at(r, c);
    s.members.clear();
    s.bordering.clear();
    s.members.push_back(r * cols + c);
    s.mark[r * cols + c] = s.stamp;
    std::int64_t residual = 0;
    for (std::size_t k = 0; k < s.members.size(); ++k) {
        const int pr = s.members[k] / cols;
        const int pc = s.members[k] % cols;
        residual += y.at(pr, pc) - v;
        const int around[4][2] = {{pr - 1, pc}, {pr + 1, pc}, {pr, pc - 1}, {pr, pc + 1}};
        for (const auto& q : around) {
            if (q[0] < 1 || q[0] > rows - 2 || q[1] < 1 || q[1] > cols - 2) {
                continue;
            }
            if (s.mark[q[0] * cols + q[1]] == s.stamp) {
                continue;
            }
            if (x.at(q[0], q[1]) == v && s.members.size() < kRegionLimit) {
                s.mark[q[0] * cols + q[1]] = s.stamp;
                s.members.push_back(q[0] * cols + q[1]);
            }
        }
    }
    // The border: every pair of a member and an inner neighbour outside the region.
    for (const int m : s.members) {
        const int pr = m / cols;
        const int pc = m % cols;
        const int around[4][2] = {{pr - 1, pc}, {pr + 1, pc}, {pr, pc - 1}, {pr, pc + 1}};
        for (const auto& q : around) {
            if (q[0] >= 1 && q[0] <= rows - 2 && q[1] >= 1 && q[1] <= cols - 2 &&
                s.mark[q[0] * cols + q[1]] != s.stamp) {
                s.bordering.push_back(x.at(q[0], q[1]));
            }
        }
    }
    const auto n = static_cast<std::int64_t>(s.members.size());
    auto change = [&](int d) {
        std::int64_t across = 0;
        for (const int w : s.bordering) {
            across += std::abs(v + d - w) - std::abs(v - w);
        }
        return static_cast<double>(-2 * d * residual + n * d * d) +
               lambda * static_cast<double>(across);
    };
    int best = 0;
    double lowest = 0.0;
    for (const int direction : {1, -1}) {
        for (int d = direction; v + d >= 0 && v + d <= 255; d += direction) {
            const double at = change(d);
            if (!(at < lowest)) {
                break;
            }
            lowest = at;
            best = d;
        }
        if (best != 0) {
            break;
        }
    }
    if (best != 0) {
        for (const int m : s.members) {
            x.at(m / cols, m % cols) = static_cast<std::uint8_t>(v + best);
        }
    }
}

}  // namespace

void search_line(GrayImage& x, const GrayImage& reference, const ModelSettings& model,
                 int chrom_mode, Random& rng, BlurNear* near) {
    const bool is_row = rng.next() % 2 == 0;
    const int lines = is_row ? image_rows(x) : image_cols(x);
    const int length = is_row ? image_cols(x) : image_rows(x);
    const Line line{is_row, rand_index(rng, lines - 2) + 1};
    const bool full = model.options.full_model;
    PixelCost cost{model,
                   reference,
                   full && model.compare_mode == 2,
                   model.compare_mode != 0 && !(full && model.compare_mode == 2),
                   uses_restriction(model.options, model.eval_function),
                   {},
                   near};
    if (cost.blur) {
        cost.weights = blur_weights(blur_sigma(model.compare_const));
    }
    for (int k = 1; k <= length - 2; ++k) {
        const int r = is_row ? line.index : k;
        const int c = is_row ? k : line.index;
        best_value(x, r, c, chrom_mode, cost);
    }
    // Then, where a pixel alone cannot move (a flat stretch, which total variation
    // holds together), each run of equal gray pixels moves as one.
    const bool runs_exact =
        !cost.blur && !cost.mean &&
        (!cost.restricted || model.options.restriction == Restriction::total_variation);
    if (chrom_mode != 2 || !runs_exact) {
        return;
    }
    std::vector<std::pair<int, int>> run;
    for (int k = 1; k <= length - 2;) {
        run.clear();
        const std::uint8_t value = line.at(x, k);
        for (; k <= length - 2 && line.at(x, k) == value; ++k) {
            run.emplace_back(is_row ? line.index : k, is_row ? k : line.index);
        }
        if (run.size() > 1) {
            best_run_shift(x, run, cost);
        }
    }
    // Last, each flat region the line crosses moves as one: a run cannot leave a flat
    // patch either, whose rows above and below hold it.
    // The marks of earlier searches are all below `first`, and this search's regions (at
    // most one per pixel of the line) cannot run the stamp past its top.
    thread_local RegionScratch scratch;
    const std::size_t pixels = static_cast<std::size_t>(x.rows()) * x.cols();
    if (scratch.mark.size() != pixels || scratch.stamp > std::numeric_limits<std::uint32_t>::max() -
                                                             static_cast<std::uint32_t>(length)) {
        scratch.mark.assign(pixels, 0);
        scratch.stamp = 0;
    }
    const double lambda = cost.restricted ? model.laplace_lambda : 0.0;
    const std::uint32_t first = scratch.stamp + 1;
    for (int k = 1; k <= length - 2; ++k) {
        const int r = is_row ? line.index : k;
        const int c = is_row ? k : line.index;
        if (scratch.mark[static_cast<std::size_t>(r) * x.cols() + c] >= first) {
            continue;  // already moved with a region of this search
        }
        best_region_shift(x, reference, r, c, lambda, scratch);
    }
}

void local_search(Population& population, std::size_t i, Random& rng) {
    search_line(population.chrom[i].im, population.torig.im, model_settings(population),
                population.chrom_mode, rng);
}
