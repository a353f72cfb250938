/*
 * Creates, alters and compares the grey pictures that a run evolves. random_chromosome and the
 * smoothing branch of transform_chromosome write the inside of a new picture and then leave its
 * edge to fill_border. apply_crossovers and apply_mutations pass over the population once per
 * kind, draw whether each chromosome is hit, count the hit and change the pictures in place. They
 * leave the stored fitness untouched, so it no longer describes a changed picture until it is
 * computed again. The random steps share one Random, so adding, dropping or reordering a draw
 * changes everything a seed produces after it.
 */
#include "genaux.h"

#include <cmath>

#include "check.h"
#include "genetic.h"
#include "gengrf.h"

void fill_border(GrayImage& image) {
    const int rows = image_rows(image);
    const int cols = image_cols(image);
    // An empty image has no last row or column: rows - 1 or cols - 1 would be -1.
    if (rows == 0 || cols == 0) {
        return;
    }
    for (int r = 0; r < rows; ++r) {
        set_pixel(image, r, 0, 255);
        set_pixel(image, r, cols - 1, 255);
    }
    for (int c = 0; c < cols; ++c) {
        set_pixel(image, 0, c, 255);
        set_pixel(image, rows - 1, c, 255);
    }
}

// Only the size of orig is used. A 4 x 5 picture takes 2 * 4 = 8 draws, of which the 6 outside
// column 0 survive the frame.
Chromosome random_chromosome(const Chromosome& orig, int chrom_mode, Random& rng) {
    const int rows = image_rows(orig.im);
    const int cols = image_cols(orig.im);
    Chromosome chrom;
    chrom.im = create_image(rows, cols);
    // Column 0 is drawn too and then covered by the frame: the number and order of the
    // draws are part of what a seed reproduces.
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 0; c <= cols - 2; ++c) {
            set_pixel(chrom.im, r, c, rand_pixel(rng, chrom_mode));
        }
    }
    fill_border(chrom.im);
    return chrom;
}

Chromosome copy_chromosome(const Chromosome& chrom) {
    Chromosome copy;
    copy.im = copy_image(chrom.im);
    copy.fitness = chrom.fitness;
    return copy;
}

// This figure goes to the log. The memory test in run_memory_bytes counts sizeof(Chromosome)
// instead.
long long chromosome_bytes(const Chromosome& chrom) {
    return image_bytes(chrom.im) + 24;
}

// Mode 0 copies the picture as it is, and any other mode smooths it. The fitness of chrom is not
// carried over in either case.
Chromosome transform_chromosome(const Chromosome& chrom, int mode) {
    Chromosome out;
    if (mode == 0) {
        out.im = copy_image(chrom.im);
        return out;
    }
    const int rows = image_rows(chrom.im);
    const int cols = image_cols(chrom.im);
    out.im = create_image(rows, cols);
    for (int r = 1; r <= rows - 2; ++r) {
        const std::uint8_t* up = chrom.im.row(r - 1);
        const std::uint8_t* mid = chrom.im.row(r);
        const std::uint8_t* down = chrom.im.row(r + 1);
        std::uint8_t* dst = out.im.row(r);
        for (int c = 1; c <= cols - 2; ++c) {
            // Each term is divided before the sum, so the total is at most 5 * 51 = 255 and fits
            // the byte. The remainders are lost one by one: five pixels of 9 give 5, not 9.
            // Results go to a separate image, so the neighbours read here are still the unsmoothed
            // ones.
            dst[c] = static_cast<std::uint8_t>(mid[c] / 5 + up[c] / 5 + mid[c - 1] / 5 +
                                               down[c] / 5 + mid[c + 1] / 5);
        }
    }
    fill_border(out.im);
    return out;
}

int save_chromosome_jpg(const Chromosome& chrom, const std::string& name) {
    return write_image_kept(name + ".jpg", chrom.im);
}

double image_mse(const Chromosome& trans, const Chromosome& original) {
    const int rowso = image_rows(original.im);
    const int colso = image_cols(original.im);
    const int rowst = image_rows(trans.im);
    const int colst = image_cols(trans.im);
    // The loops below walk both pictures by the size of the original, so the sizes must agree.
    ENGINE_CHECK(colso == colst && rowso == rowst, "colso==colst && rowso==rowst");
    double sum = 0.0;
    for (int r = 0; r < rowso; ++r) {
        const std::uint8_t* o = original.im.row(r);
        const std::uint8_t* t = trans.im.row(r);
        for (int c = 0; c < colso; ++c) {
            const double diff = static_cast<int>(o[c]) - static_cast<int>(t[c]);
            sum += diff * diff;
        }
    }
    // The divisor is the square of the pixel count, not the count itself. On a 10 x 10 picture
    // where every pixel differs by 10, the sum 10000 is divided by 100 * 100 and gives 1.
    return sum / std::pow(static_cast<double>(colso) * rowso, 2.0);
}

// The kinds run one after another over the whole population, so a later kind works on pictures
// that earlier ones may have changed already.
void apply_crossovers(Population& population, Random& rng) {
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t i = 0; i < population.pop_size; ++i) {
            if (rand_above_zero(rng) < population.p_cross[kind]) {
                // The cast truncates: 0.37 with 10 chromosomes picks number 3. The draw has to
                // stay below 1, or j would be one past the end. j may equal i.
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
    // Drawn before the kind is tested, so a kind outside 0 to 3 still uses up one draw.
    const bool is_row = rng.next() % 2 == 0;
    if (kind < 0 || kind > 3) {
        return;
    }
    GrayImage& a = population.chrom[i].im;
    GrayImage& b = population.chrom[j].im;
    // The line runs across the other dimension, leaving its first and last pixel alone.
    const int lines = is_row ? image_rows(a) : image_cols(a);
    const int length = is_row ? image_cols(a) : image_rows(a);
    const Line first{is_row, rand_index(rng, lines - 2) + 1};
    if (kind <= 1) {
        // Kind 0 swaps the same line of both pictures, while kind 1 draws a second position for b.
        // Both pixels are read before either is written, so the swap also holds when i equals j
        // and a and b are one picture.
        const Line second{is_row, kind == 1 ? rand_index(rng, lines - 2) + 1 : first.index};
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
    // Both inputs come from a, and the results go to the first line's position in a and in b.
    // Halfway through the run d is 0.25 and e is 0.75, so pixels 100 and 200 give 175 for a and
    // 125 for b before clamp_pixel.
    for (int k = 1; k <= length - 2; ++k) {
        const int x1 = first.at(a, k);
        const int x2 = second.at(a, k);
        first.at(a, k) = clamp_pixel(static_cast<int>(d * x1 + e * x2), population.chrom_mode);
        first.at(b, k) = clamp_pixel(static_cast<int>(d * x2 + e * x1), population.chrom_mode);
    }
}

void apply_mutations(Population& population, Random& rng) {
    for (int kind = 0; kind < 2; ++kind) {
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
    // Subtracting 3 keeps the pixel off the frame, so all eight neighbours read below exist. At
    // the smallest size, 3 x 3, the argument is 0.
    const int r = rand_index(rng, image_rows(im) - 3) + 1;
    const int c = rand_index(rng, image_cols(im) - 3) + 1;
    if (kind == 0) {
        const double sum =
            static_cast<double>(get_pixel(im, r - 1, c - 1)) + get_pixel(im, r - 1, c) +
            get_pixel(im, r - 1, c + 1) + get_pixel(im, r, c - 1) + get_pixel(im, r, c + 1) +
            get_pixel(im, r + 1, c - 1) + get_pixel(im, r + 1, c) + get_pixel(im, r + 1, c + 1);
        const double mean = sum / 8.0;
        // With a nonzero chrom_mode the mean is stored with its fraction cut off. In mode 0 the
        // pixel becomes 0 or 255, and a mean of exactly 128 gives 0.
        if (population.chrom_mode != 0) {
            set_pixel(im, r, c, static_cast<int>(mean));
        } else {
            set_pixel(im, r, c, mean > 128.0 ? 255 : 0);
        }
    } else if (kind == 1) {
        const int p = get_pixel(im, r, c);
        const int direction = static_cast<int>(rng.next() / 32767.0 * 255);
        int v;
        // The room passed on is the largest step allowed. Upward it is 256 - p, so p = 200 can
        // move by 56 to 256, which the test below brings back to 255. Downward it is p itself, so
        // v cannot fall below 0.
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

// Both counts pass through float, so values above 2^24 may be rounded before the division.
double run_fraction(std::uint32_t t, std::uint32_t t_max) {
    return static_cast<double>(static_cast<float>(t)) /
           static_cast<double>(static_cast<float>(t_max));
}

// Draws a step from 0 to y that tends to shrink as t nears t_max. With y = 100, b = 2 and u near
// 0.2, the exponent x is 1 at the start and the step 80; halfway x is 0.25 and the step 33; at
// t_max x is 0 and the step 0.
int nonuniform_delta(Random& rng, std::uint32_t t, std::uint32_t t_max, int y, double b) {
    const double u = rng.next() / 32767.0;
    const double x = std::pow(1.0 - run_fraction(t, t_max), b);
    const double step = y * (1.0 - std::pow(u, x));
    // An exponent that is not a number makes the step none; it never leaves 0..y.
    if (!(step >= 0.0)) {
        return 0;
    }
    return step > y ? y : static_cast<int>(step);
}
