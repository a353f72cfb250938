// Genaux: the chromosome, its transform and error, and the operators' shared steps.
#include "ga/genaux.h"

#include <cmath>

#include "ga/check.h"
#include "ga/gengrf.h"

// Draws, copies, degrades and scores candidate pictures. Random and transformed pictures get their
// interior first and their frame last, so whatever the edges held is replaced by 255. The
// transform's result is what image_mse compares with the reference. Nothing is remembered between
// calls except the position of the caller's Random, so the order of the drawing calls decides the
// outcome.
void fill_border(GrayImage& image) {
    const int rows = image_rows(image);
    const int cols = image_cols(image);
    // Without a row or a column, the indexes rows - 1 and cols - 1 below would be -1.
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

Chromosome random_chromosome(const Chromosome& orig, int chrom_mode, Random& rng) {
    const int rows = image_rows(orig.im);
    const int cols = image_cols(orig.im);
    Chromosome chrom;
    chrom.im = create_image(rows, cols);
    // Column 0 is drawn too and then covered by the frame: the number and order of the
    // draws are part of what a seed reproduces.
    for (int r = 1; r <= rows - 2; ++r) {
        // Each row takes cols - 1 draws, so a 7x9 picture takes 5 * 8 = 40.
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

long long chromosome_bytes(const Chromosome& chrom) {
    return image_bytes(chrom.im) + 24;
}

Chromosome transform_chromosome(const Chromosome& chrom, int mode) {
    Chromosome out;
    // Returns before fill_border, so this mode keeps the source's own edges.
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
            // Dividing first loses each remainder: five 4s give 0, not 4. The largest sum is 5 *
            // 51 = 255, so the cast never wraps.
            dst[c] = static_cast<std::uint8_t>(mid[c] / 5 + up[c] / 5 + mid[c - 1] / 5 +
                                               down[c] / 5 + mid[c + 1] / 5);
        }
    }
    fill_border(out.im);
    return out;
}

int save_chromosome_jpg(const Chromosome& chrom, const std::string& name, NameRecord* record) {
    return write_image_kept(name + ".jpg", chrom.im, record);
}

double image_mse(const Chromosome& trans, const Chromosome& original) {
    const int rowso = image_rows(original.im);
    const int colso = image_cols(original.im);
    const int rowst = image_rows(trans.im);
    const int colst = image_cols(trans.im);
    // The loops take their bounds from the original alone and index both images with them.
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
    // The pixel count is squared, so this is smaller than the usual mean: a difference of 10
    // everywhere in 100x100 gives 1000000 / 100000000 = 0.01.
    return sum / std::pow(static_cast<double>(colso) * rowso, 2.0);
}

double run_fraction(std::uint32_t t, std::uint32_t t_max) {
    return static_cast<double>(static_cast<float>(t)) /
           static_cast<double>(static_cast<float>(t_max));
}

// With y 100, b 2 and u 0.25, t = 0 gives x = 1 and a step of 75; halfway, x = 0.25 and the step
// is 29.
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
