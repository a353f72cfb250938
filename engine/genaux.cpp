#include "genaux.h"

#include "gengrf.h"

void fill_border(GrayImage& image) {
    const int rows = image_rows(image);
    const int cols = image_cols(image);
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

double rand_below_one(Random& rng) {
    return rng.next() / 32768.0;
}

double rand_above_zero(Random& rng) {
    return 1.0 - rng.next() / 32768.0;
}

int rand_index(Random& rng, int n) {
    return static_cast<int>(rng.next() / 32767.0 * n);
}

std::uint8_t rand_pixel(Random& rng, int chrom_mode) {
    int draw = rng.next();
    return static_cast<std::uint8_t>(chrom_mode == 0 ? (draw % 2) * 255 : draw % 255);
}

std::uint8_t clamp_pixel(int value, int chrom_mode) {
    auto b = static_cast<std::uint8_t>(value);
    if (chrom_mode == 2) {
        return b;
    }
    return b > 128 ? 255 : 0;
}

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

long long chromosome_bytes(const Chromosome& chrom) {
    return image_bytes(chrom.im) + 24;
}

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
            dst[c] = static_cast<std::uint8_t>(mid[c] / 5 + up[c] / 5 + mid[c - 1] / 5 +
                                               down[c] / 5 + mid[c + 1] / 5);
        }
    }
    fill_border(out.im);
    return out;
}

int save_chromosome_jpg(const Chromosome& chrom, const std::string& name) {
    return write_image(name + ".jpg", copy_image(chrom.im));
}
