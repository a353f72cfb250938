// The full model: the blur of mode 2, the restriction and the error they make.
#include "ga/full_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ga/gengrf.h"

// Turns a candidate picture into the picture it is compared as, and joins its squared error and
// its roughness into one figure. candidate_error drives that path: model_transform, then image_mse
// or the squared differences with restriction_sum, joined by model_error. The blur exists whole
// (model_blur), for one pixel, for a rectangle and around a changing pixel; these forms must add
// the same terms in the same order, since floating-point sums depend on order and another order
// could round a pixel differently. BlurNear and restriction_near price a change of one pixel
// without going over the whole picture, and BlurNear needs place() before squared().
double blur_sigma(double a) {
    return a > 0.0 ? a / 7.0 : 0.0;
}

int blur_radius(double sigma) {
    // Written as a negation so that a NaN sigma also gives 0, as every comparison with NaN is
    // false.
    if (!(sigma > 0.0)) {
        return 0;
    }
    // A blur wider than any picture is cut at a radius that still fits in an int.
    return static_cast<int>(std::min(4.0 * sigma + 0.5, 1.0e6));
}

namespace {

int clamp_index(int i, int low, int high) {
    return i < low ? low : (i > high ? high : i);
}

// Rounds halves up: 92.5 gives 93. The clamp comes before the cast because converting a double
// outside the range of the 8-bit type is undefined behaviour.
std::uint8_t round_pixel(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<std::uint8_t>(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

}  // namespace

std::vector<double> blur_weights(double sigma) {
    const int radius = blur_radius(sigma);
    // Radius 0 also comes from a small positive sigma: below 0.125, 4 sigma + 0.5 stays under 1.
    // Returning here keeps a sigma of 0 out of the division below, which would make the single
    // weight NaN.
    if (radius == 0) {
        return {1.0};
    }
    std::vector<double> w(2 * radius + 1);
    double total = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        // The product starts from the double -0.5, so k * k is never formed as an int; at the
        // largest radius, a million, it would overflow.
        w[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
        total += w[k + radius];
    }
    // Dividing by the total makes the weights sum to 1 up to rounding, so a flat picture keeps its
    // value and the cut tails do not darken the result.
    for (double& each : w) {
        each /= total;
    }
    return w;
}

namespace {

// The sum along a row of the inner picture (cols wide) around column c, whose pixel at
// column x is src[x - first]. The whole blur, blurred_at and blur_rect all go through
// here, so that they give the same doubles.
double across_at(const std::uint8_t* src, int first, int c, int cols,
                 const std::vector<double>& w) {
    const int radius = static_cast<int>(w.size() / 2);
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        // The clamp works in picture columns and the shift by first comes after it. Clamping an
        // index already shifted would repeat the patch's edge in place of the picture's.
        sum += w[k + radius] * src[clamp_index(c + k, 1, cols - 2) - first];
    }
    return sum;
}

double across_at(const GrayImage& image, int r, int c, const std::vector<double>& w) {
    return across_at(image.row(r), 0, c, image.cols(), w);
}

}  // namespace

std::uint8_t blurred_at(const GrayImage& image, int r, int c, const std::vector<double>& w) {
    const int radius = static_cast<int>(w.size() / 2);
    const int rows = image.rows();
    double sum = 0.0;
    // Row sums are recomputed for this one pixel, about (2 radius + 1) squared products, so this
    // suits single pixels and not whole pictures. Rows beyond the edge repeat the first or last
    // inner row.
    for (int k = -radius; k <= radius; ++k) {
        sum += w[k + radius] * across_at(image, clamp_index(r + k, 1, rows - 2), c, w);
    }
    return round_pixel(sum);
}

void blur_rect(const std::uint8_t* patch, std::size_t stride, int rows, int cols,
               const BlurRect& rect, const std::vector<double>& w, BlurScratch& scratch,
               std::uint8_t* out, std::size_t out_stride) {
    const int radius = static_cast<int>(w.size() / 2);
    // These bounds must match the way the caller cut the patch: its first byte is taken to be
    // pixel (first_row, first_col). They also cover every row the second pass asks for, since
    // clamping r + k to the inner rows cannot leave first_row to last_row.
    const int first_row = std::max(1, rect.top - radius);
    const int last_row = std::min(rows - 2, rect.bottom + radius);
    const int first_col = std::max(1, rect.left - radius);
    const int width = rect.right - rect.left + 1;
    const auto row_room = static_cast<std::size_t>(width);
    scratch.across.resize(static_cast<std::size_t>(last_row - first_row + 1) * row_room);
    scratch.sum.resize(row_room);
    // The columns whose kernel stays inside the inner picture take no clamp: their sums
    // run with the column inside, which vectorises, each taking its terms in across_at's
    // order; the others go through across_at itself.
    const int open_first = std::max(rect.left, 1 + radius);
    // With 31 columns and radius 4, the open columns are at most 5 to 25: column 5 reaches back to
    // 1 and column 25 reaches forward to 29, the last inner one.
    const int open_last = std::min(rect.right, cols - 2 - radius);
    for (int y = first_row; y <= last_row; ++y) {
        const std::uint8_t* src = patch + static_cast<std::size_t>(y - first_row) * stride;
        double* across = scratch.across.data() + static_cast<std::size_t>(y - first_row) * row_room;
        for (int c = rect.left; c <= rect.right; ++c) {
            if (c < open_first || c > open_last) {
                across[c - rect.left] = across_at(src, first_col, c, cols, w);
            }
        }
        // A kernel too wide for the picture leaves no open column. The loop above has then filled
        // the whole row, because every c is either below open_first or above open_last, and n
        // below would be zero or negative.
        if (open_first > open_last) {
            continue;
        }
        double* open = across + (open_first - rect.left);
        const int n = open_last - open_first + 1;
        std::fill(open, open + n, 0.0);
        for (int k = -radius; k <= radius; ++k) {
            const double weight = w[k + radius];
            // Points at the pixel that weight k takes for the first open column. It stays inside
            // the patch because open_first - radius is never less than first_col.
            const std::uint8_t* from = src + (open_first + k - first_col);
            for (int c = 0; c < n; ++c) {
                open[c] += weight * from[c];
            }
        }
    }
    // Down the columns, each sum taking its terms in blurred_at's order: the loop over
    // the columns is inside, so that it vectorises.
    double* sum = scratch.sum.data();
    // The second pass reads the row sums alone, never the patch, so all of them must be ready
    // before it starts.
    for (int r = rect.top; r <= rect.bottom; ++r) {
        std::fill(sum, sum + width, 0.0);
        for (int k = -radius; k <= radius; ++k) {
            const double weight = w[k + radius];
            const double* across =
                scratch.across.data() +
                static_cast<std::size_t>(clamp_index(r + k, 1, rows - 2) - first_row) * row_room;
            for (int c = 0; c < width; ++c) {
                sum[c] += weight * across[c];
            }
        }
        std::uint8_t* dst = out + static_cast<std::size_t>(r - rect.top) * out_stride;
        for (int c = 0; c < width; ++c) {
            dst[c] = round_pixel(sum[c]);
        }
    }
}

// Fixes the box of blurred pixels that (r, c) can alter and the rows those pixels draw on, which
// lie up to two radii away. With 23 rows, radius 4 and r = 10, the box covers rows 6 to 14 and the
// sums rows 2 to 18. Near an edge both are cut to the inner picture.
void BlurNear::place(const GrayImage& x, int r, int c) {
    const int radius = static_cast<int>(w_.size() / 2);
    const int rows = x.rows();
    const int cols = x.cols();
    r_ = r;
    c_ = c;
    box_ = {std::max(1, r - radius), std::min(rows - 2, r + radius), std::max(1, c - radius),
            std::min(cols - 2, c + radius)};
    first_row_ = std::max(1, box_.top - radius);
    last_row_ = std::min(rows - 2, box_.bottom + radius);
    const int width = box_.right - box_.left + 1;
    across_.resize(static_cast<std::size_t>(last_row_ - first_row_ + 1) * width);
    sum_.resize(static_cast<std::size_t>(width));
    for (int y = first_row_; y <= last_row_; ++y) {
        // The slot of row r holds no valid sums until squared() fills it.
        if (y == r) {
            continue;  // worked out at each try
        }
        double* across = across_.data() + static_cast<std::size_t>(y - first_row_) * width;
        for (int z = box_.left; z <= box_.right; ++z) {
            across[z - box_.left] = across_at(x, y, z, w_);
        }
    }
}

// Call place() first, and again whenever a pixel other than the placed one changes: the kept row
// sums would otherwise be stale. A change at (r_, c_) alters the sums of row r_ alone, so that row
// is redone here and the others are reused. Calling it repeatedly with different values is fine,
// as nothing carries over from one try to the next.
std::int64_t BlurNear::squared(const GrayImage& x, const GrayImage& reference) {
    const int radius = static_cast<int>(w_.size() / 2);
    const int rows = x.rows();
    const int width = box_.right - box_.left + 1;
    double* own = across_.data() + static_cast<std::size_t>(r_ - first_row_) * width;
    for (int z = box_.left; z <= box_.right; ++z) {
        own[z - box_.left] = across_at(x, r_, z, w_);
    }
    std::int64_t total = 0;
    double* sum = sum_.data();
    for (int y = box_.top; y <= box_.bottom; ++y) {
        // Each sum takes its terms in blurred_at's order.
        std::fill(sum, sum + width, 0.0);
        for (int k = -radius; k <= radius; ++k) {
            const double weight = w_[k + radius];
            const double* across =
                across_.data() +
                static_cast<std::size_t>(clamp_index(y + k, 1, rows - 2) - first_row_) * width;
            for (int z = 0; z < width; ++z) {
                sum[z] += weight * across[z];
            }
        }
        const std::uint8_t* ref = reference.row(y) + box_.left;
        for (int z = 0; z < width; ++z) {
            // Both operands promote to int, so d runs from -255 to 255 without wrapping, and the
            // squares gather in 64 bits.
            const int d = ref[z] - round_pixel(sum[z]);
            total += d * d;
        }
    }
    return total;
}

// Two passes cost about 2 (2 radius + 1) products a pixel, where a direct square kernel would need
// (2 radius + 1) squared. Rounding waits until the end, so the row sums keep their fractions.
GrayImage model_blur(const GrayImage& image, double sigma) {
    const int rows = image.rows();
    const int cols = image.cols();
    GrayImage out(rows, cols);
    const std::vector<double> w = blur_weights(sigma);
    const int radius = static_cast<int>(w.size() / 2);
    // Along the rows of the inner picture, then down its columns.
    std::vector<double> across(static_cast<std::size_t>(rows) * cols, 0.0);
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= cols - 2; ++c) {
            across[static_cast<std::size_t>(r) * cols + c] = across_at(image, r, c, w);
        }
    }
    for (int r = 1; r <= rows - 2; ++r) {
        std::uint8_t* dst = out.row(r);
        for (int c = 1; c <= cols - 2; ++c) {
            double sum = 0.0;
            for (int k = -radius; k <= radius; ++k) {
                sum += w[k + radius] *
                       across[static_cast<std::size_t>(clamp_index(r + k, 1, rows - 2)) * cols + c];
            }
            dst[c] = round_pixel(sum);
        }
    }
    fill_border(out);
    return out;
}

Chromosome model_transform(const Chromosome& chrom, int mode, double a, bool full_model) {
    // The constant a matters in this branch alone; transform_chromosome is given just the mode.
    if (full_model && mode == 2) {
        Chromosome out;
        out.im = model_blur(chrom.im, blur_sigma(a));
        return out;
    }
    return transform_chromosome(chrom, mode);
}

namespace {

// The Laplacian at inner pixel (r, c) over its inner neighbours.
int laplacian_at(const GrayImage& x, int r, int c) {
    const int rows = x.rows();
    const int cols = x.cols();
    const int p = x.at(r, c);
    int sum = 0;
    // Frame neighbours are skipped, so an edge pixel has fewer terms and the frame's value adds no
    // false roughness. An inner corner of 10 beside 20 and above 40 gives -10 - 30 = -40.
    if (r > 1)
        sum += p - x.at(r - 1, c);
    if (r < rows - 2)
        sum += p - x.at(r + 1, c);
    if (c > 1)
        sum += p - x.at(r, c - 1);
    if (c < cols - 2)
        sum += p - x.at(r, c + 1);
    return sum;
}

}  // namespace

std::int64_t restriction_sum(const GrayImage& x, Restriction kind) {
    const int rows = x.rows();
    const int cols = x.cols();
    std::int64_t total = 0;
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= cols - 2; ++c) {
            if (kind == Restriction::laplacian) {
                // Held in 64 bits so that the square and the total are formed in 64 bits too.
                const std::int64_t l = laplacian_at(x, r, c);
                total += l * l;
            } else {
                // Each pair once: with the neighbour to the right and the one below.
                if (c < cols - 2)
                    total += std::abs(x.at(r, c) - x.at(r, c + 1));
                if (r < rows - 2)
                    total += std::abs(x.at(r, c) - x.at(r + 1, c));
            }
        }
    }
    return total;
}

// Subtract its value before a change from its value after to get the change in restriction_sum.
// For inner pixels 10 20 / 40 70, the pixel 10 gives total variation 10 + 30 = 40 of the whole
// 120, and Laplacian terms 1600 + 1600 + 0; the 6400 of the diagonal pixel 70 does not depend on
// it.
std::int64_t restriction_near(const GrayImage& x, int r, int c, Restriction kind) {
    const int rows = x.rows();
    const int cols = x.cols();
    static constexpr int kAround[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    std::int64_t total = 0;
    if (kind == Restriction::laplacian) {
        const std::int64_t l = laplacian_at(x, r, c);
        total += l * l;
    }
    for (const auto& step : kAround) {
        const int y = r + step[0];
        const int z = c + step[1];
        if (y < 1 || y > rows - 2 || z < 1 || z > cols - 2) {
            continue;
        }
        if (kind == Restriction::laplacian) {
            // A neighbour's Laplacian contains x(r, c), so its whole square changes with that
            // pixel and has to be counted.
            const std::int64_t l = laplacian_at(x, y, z);
            total += l * l;
        } else {
            total += std::abs(x.at(r, c) - x.at(y, z));
        }
    }
    return total;
}

bool uses_restriction(const RunOptions& options, int eval_function) {
    return options.full_model && eval_function == 1;
}

double model_error(double squared, std::int64_t restriction, double lambda, int rows, int cols) {
    // The sizes are multiplied as doubles, so a large picture cannot overflow an int. For a 4 x 4
    // picture, squared 100, lambda 10 and restriction 120 give 1300 / 256.
    return (squared + lambda * static_cast<double>(restriction)) /
           std::pow(static_cast<double>(cols) * rows, 2.0);
}

double candidate_error(const Chromosome& chrom, const Chromosome& torig,
                       const ModelSettings& model) {
    const Chromosome trans =
        model_transform(chrom, model.compare_mode, model.compare_const, model.options.full_model);
    if (!uses_restriction(model.options, model.eval_function)) {
        return image_mse(trans, torig);
    }
    const int rows = chrom.im.rows();
    const int cols = chrom.im.cols();
    std::int64_t squared = 0;
    // Runs over the frame as well as the inner pixels, and takes torig to be at least as large as
    // the candidate.
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* t = trans.im.row(r);
        const std::uint8_t* o = torig.im.row(r);
        for (int c = 0; c < cols; ++c) {
            const int d = o[c] - t[c];
            squared += d * d;
        }
    }
    // The restriction is measured on the candidate itself and not on trans, whose blur would hide
    // the roughness it is meant to penalise.
    return model_error(static_cast<double>(squared),
                       restriction_sum(chrom.im, model.options.restriction), model.laplace_lambda,
                       rows, cols);
}

GrayImage median3(const GrayImage& image) {
    const int rows = image.rows();
    const int cols = image.cols();
    GrayImage out(rows, cols);
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= cols - 2; ++c) {
            std::uint8_t v[9];
            int n = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    // Clamping repeats edge pixels, so there are always nine values. At the inner
                    // corner of 10 20 / 40 70, the 10 counts four times, 20 and 40 twice and 70
                    // once, and the median is 20.
                    v[n++] = image.at(clamp_index(r + dr, 1, rows - 2),
                                      clamp_index(c + dc, 1, cols - 2));
                }
            }
            // A full sort is not needed: this puts the fifth smallest of the nine at index 4.
            std::nth_element(v, v + 4, v + 9);
            out.at(r, c) = v[4];
        }
    }
    fill_border(out);
    return out;
}
