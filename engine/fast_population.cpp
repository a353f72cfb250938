#include "fast_population.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "check.h"
#include "gengrf.h"

namespace {

using Id = FastPopulation::Id;

int square(int x) {
    return x * x;
}

int rows_of(const FastPopulation& p) {
    return p.store->rows();
}

int cols_of(const FastPopulation& p) {
    return p.store->cols();
}

// The layer a chromosome is compared as: its neighbour mean, or the picture itself.
int compared_layer(const FastPopulation& p) {
    return p.compare_mode != 0 ? 1 : 0;
}

// The five-point neighbour mean of the window's pixel `m`, whose rows are w bytes apart:
// each value divided by 5 before they are added, as the plain transform does.
std::uint8_t neighbour_mean(const std::uint8_t* m, std::ptrdiff_t w) {
    return static_cast<std::uint8_t>(m[0] / 5 + m[-w] / 5 + m[-1] / 5 + m[w] / 5 + m[1] / 5);
}

// Computes the neighbour mean of rows r0..r1 x columns c0..c1 of a picture again,
// clipped to the interior (the frame of the mean is always 255), stores it in layer 1
// and returns how much the error against the reference changed.
std::int64_t recompute_mean(FastPopulation& p, Id id, int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 1);
    r1 = std::min(r1, rows_of(p) - 2);
    c0 = std::max(c0, 1);
    c1 = std::min(c1, cols_of(p) - 2);
    if (r0 > r1 || c0 > c1) {
        return 0;
    }
    const int h = r1 - r0 + 1;
    const int w = c1 - c0 + 1;
    const int around = w + 2;
    PictureStore& store = *p.store;
    store.read_rect(id, 0, r0 - 1, r1 + 1, c0 - 1, c1 + 1, p.window.data(), around);
    store.read_rect(id, 1, r0, r1, c0, c1, p.before.data(), w);
    std::int64_t delta = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = p.window.data() + static_cast<std::ptrdiff_t>(y + 1) * around + 1;
        const std::uint8_t* old = p.before.data() + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* now = p.after.data() + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t* ref = p.torig.im.row(r0 + y) + c0;
        for (int x = 0; x < w; ++x) {
            now[x] = neighbour_mean(src + x, around);
            delta += square(now[x] - ref[x]) - square(old[x] - ref[x]);
        }
    }
    store.write_rect(id, 1, r0, r1, c0, c1, p.after.data(), w);
    return delta;
}

// The error of a new picture, and its neighbour mean when the run compares with it.
void complete_new_picture(FastPopulation& p, Id id) {
    const int rows = rows_of(p);
    const int cols = cols_of(p);
    PictureStore& store = *p.store;
    store.read_rect(id, 0, 0, rows - 1, 0, cols - 1, p.window.data(), cols);
    const std::uint8_t* compared = p.window.data();
    if (p.compare_mode != 0) {
        std::uint8_t* mean = p.after.data();
        std::memset(mean, 255, static_cast<std::size_t>(rows) * cols);
        for (int r = 1; r <= rows - 2; ++r) {
            for (int c = 1; c <= cols - 2; ++c) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(r) * cols + c;
                mean[at] = neighbour_mean(p.window.data() + at, cols);
            }
        }
        store.write_rect(id, 1, 0, rows - 1, 0, cols - 1, mean, cols);
        compared = mean;
    }
    std::int64_t sum = 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* ref = p.torig.im.row(r);
        const std::uint8_t* px = compared + static_cast<std::ptrdiff_t>(r) * cols;
        for (int c = 0; c < cols; ++c) {
            sum += square(px[c] - ref[c]);
        }
    }
    store.value(id) = sum;
}

// A line of interior pixels as a rectangle: row `index` (columns 1 to cols-2) or column
// `index` (rows 1 to rows-2), its k-th pixel at k x step in a buffer.
struct LineRect {
    int r0, r1, c0, c1, step, length;
};

LineRect line_rect(const FastPopulation& p, bool is_row, int index) {
    if (is_row) {
        const int n = cols_of(p) - 2;
        return {index, index, 1, cols_of(p) - 2, n, n};
    }
    return {1, rows_of(p) - 2, index, index, 1, rows_of(p) - 2};
}

void read_line(const FastPopulation& p, std::size_t s, const LineRect& line, std::uint8_t* out) {
    p.store->read_rect(p.slot[s], 0, line.r0, line.r1, line.c0, line.c1, out, line.step);
}

// Stores `values` as the line of chromosome s, bringing its error up to date.
void write_line(FastPopulation& p, std::size_t s, bool is_row, int index,
                const std::uint8_t* values) {
    const LineRect line = line_rect(p, is_row, index);
    std::uint8_t* old = p.line[4].data();
    read_line(p, s, line, old);
    if (std::memcmp(old, values, static_cast<std::size_t>(line.length)) == 0) {
        return;
    }
    const Id id = p.store->make_private(p.slot[s]);
    p.slot[s] = id;
    p.store->write_rect(id, 0, line.r0, line.r1, line.c0, line.c1, values, line.step);
    std::int64_t delta = 0;
    if (p.compare_mode == 0) {
        for (int k = 0; k < line.length; ++k) {
            const int ref = is_row ? p.torig.im.at(index, k + 1) : p.torig.im.at(k + 1, index);
            delta += square(values[k] - ref) - square(old[k] - ref);
        }
    } else if (is_row) {
        delta = recompute_mean(p, id, index - 1, index + 1, 1, cols_of(p) - 2);
    } else {
        delta = recompute_mean(p, id, 1, rows_of(p) - 2, index - 1, index + 1);
    }
    p.store->value(id) += delta;
}

// Stores `value` at (r, c) of chromosome s, bringing its error up to date.
void write_pixel(FastPopulation& p, std::size_t s, int r, int c, std::uint8_t value) {
    const std::uint8_t old = p.store->get(p.slot[s], 0, r, c);
    if (old == value) {
        return;
    }
    const Id id = p.store->make_private(p.slot[s]);
    p.slot[s] = id;
    p.store->write_rect(id, 0, r, r, c, c, &value, 1);
    std::int64_t delta;
    if (p.compare_mode == 0) {
        const int ref = p.torig.im.at(r, c);
        delta = square(value - ref) - square(old - ref);
    } else {
        delta = recompute_mean(p, id, r - 1, r + 1, c - 1, c + 1);
    }
    p.store->value(id) += delta;
}

}  // namespace

void start_chromosomes(FastPopulation& p) {
    const int rows = image_rows(p.orig.im);
    const int cols = image_cols(p.orig.im);
    p.store = std::make_unique<PictureStore>(rows, cols, p.compare_mode != 0 ? 2 : 1);
    p.slot.reserve(p.pop_size);
    p.fitness.reserve(p.pop_size);
    p.weight_sum.reserve(p.pop_size);
    p.next_slot.reserve(p.pop_size);
    p.next_fitness.reserve(p.pop_size);
    p.scale = std::pow(static_cast<double>(cols) * rows, 2.0);
    const std::size_t longest = static_cast<std::size_t>(std::max(rows, cols));
    for (auto& buffer : p.line) {
        buffer.assign(longest, 0);
    }
    const std::size_t whole = static_cast<std::size_t>(rows) * cols;
    p.window.assign(whole, 0);
    p.after.assign(whole, 0);
    // The largest part recomputed after a change: three lines of the mean.
    p.before.assign(3 * longest, 0);
}

void add_random_chromosome(FastPopulation& p, int chrom_mode, Random& rng) {
    const int rows = rows_of(p);
    const int cols = cols_of(p);
    PictureStore& store = *p.store;
    const Id id = store.create();
    // The same draws in the same order as random_chromosome: rows 1 to rows-2, columns
    // 0 to cols-2; then the frame.
    store.fill_rect(id, 0, 1, rows - 2, 0, cols - 2, [&](int, int, std::uint8_t* px, int n) {
        for (int k = 0; k < n; ++k) {
            px[k] = rand_pixel(rng, chrom_mode);
        }
    });
    auto white = [](int, int, std::uint8_t* px, int n) { std::memset(px, 255, n); };
    store.fill_rect(id, 0, 0, 0, 0, cols - 1, white);
    store.fill_rect(id, 0, rows - 1, rows - 1, 0, cols - 1, white);
    store.fill_rect(id, 0, 0, rows - 1, 0, 0, white);
    store.fill_rect(id, 0, 0, rows - 1, cols - 1, cols - 1, white);
    complete_new_picture(p, id);
    p.slot.push_back(id);
    p.fitness.push_back(0.0);
    p.weight_sum.push_back(0.0);
}

void add_chromosome(FastPopulation& p, const GrayImage& image) {
    PictureStore& store = *p.store;
    const Id id = store.create();
    store.write_rect(id, 0, 0, rows_of(p) - 1, 0, cols_of(p) - 1, image.band(0), cols_of(p));
    complete_new_picture(p, id);
    p.slot.push_back(id);
    p.fitness.push_back(0.0);
    p.weight_sum.push_back(0.0);
}

void chromosome_image(const FastPopulation& p, std::size_t i, GrayImage& out) {
    p.store->copy_to(p.slot[i], 0, out);
}

void compared_image(const FastPopulation& p, std::size_t i, GrayImage& out) {
    p.store->copy_to(p.slot[i], compared_layer(p), out);
}

void evaluate_population(FastPopulation& p, RunState& run) {
    if (p.iteration == 0) {
        p.start_time = run.clock();
        p.last_time = p.start_time;
    }
    ++p.iteration;
    for (std::size_t i = 0; i < p.slot.size(); ++i) {
        p.fitness[i] = static_cast<double>(p.store->value(p.slot[i])) / p.scale;
        if (i == 0) {
            p.best = 0;
            p.worst_fitness = p.fitness[i];
        } else {
            if (p.fitness[i] < p.fitness[p.best]) {
                p.best = i;
            }
            if (p.fitness[i] > p.worst_fitness) {
                p.worst_fitness = p.fitness[i];
            }
        }
    }
}

void select_population(FastPopulation& p, Random& rng) {
    const std::size_t n = p.slot.size();
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        total += 1.0 / p.fitness[i];
        p.weight_sum[i] = total;
    }
    p.next_slot.clear();
    p.next_fitness.clear();
    p.next_slot.push_back(p.slot[p.best]);
    p.next_fitness.push_back(p.fitness[p.best]);
    for (std::size_t i = 1; i < n; ++i) {
        const double x = rand_below_one(rng) * total;
        // As in the plain selection: the first running weight that x does not exceed
        // (a value that is not a number exceeds none).
        const auto first = std::partition_point(p.weight_sum.begin(), p.weight_sum.end(),
                                                [x](double w) { return x > w; });
        const auto j = static_cast<std::size_t>(first - p.weight_sum.begin());
        ENGINE_CHECK(j < n, "j<=population->pop_size");
        p.next_slot.push_back(p.slot[j]);
        p.next_fitness.push_back(p.fitness[j]);
    }
    // Take the new holds before the old ones end, so that no kept picture is freed.
    for (Id id : p.next_slot) {
        p.store->retain(id);
    }
    for (Id id : p.slot) {
        p.store->release(id);
    }
    std::swap(p.slot, p.next_slot);
    std::swap(p.fitness, p.next_fitness);
}

void apply_crossovers(FastPopulation& p, Random& rng) {
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t i = 0; i < p.pop_size; ++i) {
            if (rand_above_zero(rng) < p.p_cross[kind]) {
                auto j = static_cast<std::size_t>(rand_below_one(rng) * p.pop_size);
                ++p.cross_count[kind];
                cross_chromosomes(p, kind, i, j, rng);
            }
        }
    }
}

void cross_chromosomes(FastPopulation& p, int kind, std::size_t i, std::size_t j, Random& rng) {
    const bool is_row = rng.next() % 2 == 0;
    if (kind < 0 || kind > 3) {
        return;
    }
    const int lines = is_row ? rows_of(p) : cols_of(p);
    const int first = rand_index(rng, lines - 2) + 1;
    std::uint8_t* x1 = p.line[0].data();
    std::uint8_t* x2 = p.line[1].data();
    if (kind <= 1) {
        const int second = kind == 1 ? rand_index(rng, lines - 2) + 1 : first;
        // Both lines are read before either is written: with i = j and two different
        // lines this swaps them, with one line it changes nothing, as in place.
        read_line(p, i, line_rect(p, is_row, first), x1);
        read_line(p, j, line_rect(p, is_row, second), x2);
        write_line(p, i, is_row, first, x2);
        write_line(p, j, is_row, second, x1);
        return;
    }
    const double d = (1.0 - run_fraction(p.iteration, p.max_iter)) * 0.5;
    const double e = 1.0 - d;
    const int second = rand_index(rng, lines - 2) + 1;
    const LineRect line = line_rect(p, is_row, first);
    read_line(p, i, line, x1);
    read_line(p, i, line_rect(p, is_row, second), x2);
    std::uint8_t* to_a = p.line[2].data();
    std::uint8_t* to_b = p.line[3].data();
    for (int k = 0; k < line.length; ++k) {
        to_a[k] = clamp_pixel(static_cast<int>(d * x1[k] + e * x2[k]), p.chrom_mode);
        to_b[k] = clamp_pixel(static_cast<int>(d * x2[k] + e * x1[k]), p.chrom_mode);
    }
    // With i = j the second write wins, as in place.
    write_line(p, i, is_row, first, to_a);
    write_line(p, j, is_row, first, to_b);
}

void apply_mutations(FastPopulation& p, Random& rng) {
    for (int kind = 0; kind < 2; ++kind) {
        for (std::size_t i = 0; i < p.pop_size; ++i) {
            if (rand_above_zero(rng) < p.p_mut[kind]) {
                ++p.mut_count[kind];
                mutate_chromosome(p, i, kind, rng);
            }
        }
    }
}

void mutate_chromosome(FastPopulation& p, std::size_t i, int kind, Random& rng) {
    const PictureStore& store = *p.store;
    const int r = rand_index(rng, rows_of(p) - 3) + 1;
    const int c = rand_index(rng, cols_of(p) - 3) + 1;
    auto at = [&](int row, int col) { return store.get(p.slot[i], 0, row, col); };
    if (kind == 0) {
        const double sum = static_cast<double>(at(r - 1, c - 1)) + at(r - 1, c) + at(r - 1, c + 1) +
                           at(r, c - 1) + at(r, c + 1) + at(r + 1, c - 1) + at(r + 1, c) +
                           at(r + 1, c + 1);
        const double mean = sum / 8.0;
        const int value = p.chrom_mode != 0 ? static_cast<int>(mean) : mean > 128.0 ? 255 : 0;
        write_pixel(p, i, r, c, static_cast<std::uint8_t>(value));
    } else if (kind == 1) {
        const int px = at(r, c);
        const int direction = static_cast<int>(rng.next() / 32767.0 * 255);
        int v;
        if (direction > 128) {
            v = px + nonuniform_delta(rng, p.iteration, p.max_iter, 256 - px, p.mut_exponent);
            if (v > 255) {
                v = 255;
            }
        } else {
            v = px - nonuniform_delta(rng, p.iteration, p.max_iter, px, p.mut_exponent);
        }
        write_pixel(p, i, r, c, clamp_pixel(v, p.chrom_mode));
    }
}
