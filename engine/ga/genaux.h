// Genaux: the chromosome and its helpers, below both populations: the random draws,
// the degradation transform, the error of a candidate, and the steps the crossover and
// mutation operators of both populations share (run_fraction, clamp_pixel,
// nonuniform_delta). The operators themselves are each population's own
// (plain_population.*, fast_population.*).
#pragma once

#include <cstdint>
#include <string>

#include "image/gray_image.h"
#include "ga/random.h"

class NameRecord;  // image/atomic_file.h

// One candidate image with its error against the reference (smaller is better; 0.0
// before the first evaluation) and its running selection weight.
struct Chromosome {
    GrayImage im;
    double fitness = 0.0;
    double weight_sum = 0.0;
};

// Sets the one-pixel frame of band 0 to 255.
void fill_border(GrayImage& image);

// The draws. Each takes exactly one number from `rng`.
// draw / 32768: [0, 1)
inline double rand_below_one(Random& rng) {
    return rng.next() / 32768.0;
}
// 1 - draw / 32768: (0, 1]
inline double rand_above_zero(Random& rng) {
    return 1.0 - rng.next() / 32768.0;
}
// trunc(draw / 32767 * n): 0..n, n only for 32767
inline int rand_index(Random& rng, int n) {
    return static_cast<int>(rng.next() / 32767.0 * n);
}
// chrom_mode 0: 0 or 255; any other mode: draw mod 255, so 0..254.
inline std::uint8_t rand_pixel(Random& rng, int chrom_mode) {
    const int draw = rng.next();
    return static_cast<std::uint8_t>(chrom_mode == 0 ? (draw % 2) * 255 : draw % 255);
}

// How far the run is, iteration / max_iter, with both first rounded to single
// precision: the blend weight of the arithmetic crossovers and the non-uniform
// mutation's step both use this one ratio.
double run_fraction(std::uint32_t t, std::uint32_t t_max);

// Low byte of `value`; then kept as it is for chrom_mode 2, otherwise 255 above 128
// and 0 up to 128.
inline std::uint8_t clamp_pixel(int value, int chrom_mode) {
    const auto b = static_cast<std::uint8_t>(value);
    if (chrom_mode == 2) {
        return b;
    }
    return b > 128 ? 255 : 0;
}

// A chromosome of orig's size: random interior pixels drawn row by row from row 1 to
// rows-2 and column 0 to cols-2, then a frame of 255. Fitness 0.0.
Chromosome random_chromosome(const Chromosome& orig, int chrom_mode, Random& rng);

// A copy of the image and the fitness; the selection weight is not carried.
Chromosome copy_chromosome(const Chromosome& chrom);

// The size reported in messages: image_bytes + 24, that is rows x cols + 52.
long long chromosome_bytes(const Chromosome& chrom);

// Mode 0: an exact copy of the image. Any other mode: the five-point neighbour mean of
// band 0 (each of the five values divided by 5 before they are added) with a frame of
// 255. The source is not changed.
Chromosome transform_chromosome(const Chromosome& chrom, int mode);

// Writes a copy of the chromosome's image as `name` followed by ".jpg", told to `record`
// if any (image/atomic_file.h).
int save_chromosome_jpg(const Chromosome& chrom, const std::string& name,
                        NameRecord* record = nullptr);

// The error of a transformed candidate against the reference: the sum of squared
// differences of band 0, border included, divided by (rows x cols) squared.
// REQUIRES: both images have the same size.
double image_mse(const Chromosome& trans, const Chromosome& original);

// A random step from 0 to y whose typical size shrinks as t approaches t_max for a
// positive exponent b. One draw.
int nonuniform_delta(Random& rng, std::uint32_t t, std::uint32_t t_max, int y, double b);
