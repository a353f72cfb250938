// The reference and two plain filters of it, scored as a run's picture; see baselines.h.
#include "analysis/baselines.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ga/genaux.h"
#include "analysis/quality.h"

namespace {

// Repeats the edge pixel outside the picture: in a row of 5, index -1 becomes 0 and 6 becomes 4.
// The size must be at least 1, since std::clamp needs its bounds in order.
int clamp_index(int i, int size) {
    return std::clamp(i, 0, size - 1);
}

// PSNR and SSIM leave out the frame, while both errors run over whole pictures, so a difference in
// the frame counts in the errors alone.
BaselineScore score(const GrayImage& picture, const GrayImage& original_framed,
                    const GrayImage& reference, int compare_mode) {
    BaselineScore s;
    const GrayImage inner = inner_pixels(picture);
    const GrayImage original_inner = inner_pixels(original_framed);
    s.psnr_original = psnr(inner, original_inner);
    s.ssim_original = ssim(inner, original_inner);
    Chromosome candidate{picture, 0, 0};
    // The transform is applied to the candidate only, never to the reference it is compared with.
    // With a mode that changes pixels, even the reference scored against itself can have an error
    // above 0.
    const Chromosome transformed = transform_chromosome(candidate, compare_mode);
    s.error_reference = image_mse(transformed, Chromosome{reference, 0, 0});
    s.error_original = image_mse(candidate, Chromosome{original_framed, 0, 0});
    return s;
}

// Returns a separate picture, so the caller can draw a frame on it without touching its input.
GrayImage band0(const GrayImage& image) {
    GrayImage out(image.rows(), image.cols());
    std::copy_n(image.band(0), image.band_size(), out.band(0));
    return out;
}

}  // namespace

GrayImage median_filter3(const GrayImage& image) {
    const int rows = image.rows(), cols = image.cols();
    GrayImage out(rows, cols);
    std::array<std::uint8_t, 9> window{};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            int k = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    window[k++] = image.at(clamp_index(r + dr, rows), clamp_index(c + dc, cols));
                }
            }
            // Only the middle of the nine values has to be in its sorted place, so a full sort is
            // not needed. Near an edge, repeated pixels count once for each time they are read.
            std::nth_element(window.begin(), window.begin() + 4, window.end());
            out.at(r, c) = window[4];
        }
    }
    return out;
}

std::vector<double> gaussian_blur_values(const GrayImage& image, double sigma) {
    const int rows = image.rows(), cols = image.cols();
    // Adding 0.5 before the cut rounds to nearest: sigma 1.0 gives radius 4 and 9 weights, 0.6
    // gives 2.9 and so radius 2. Sigma must be above 0, as the weights divide by its square.
    const int radius = static_cast<int>(4 * sigma + 0.5);
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
        total += kernel[i + radius];
    }
    // Weights that sum to 1 keep a flat area at its gray level despite the cut tails.
    for (double& w : kernel) {
        w /= total;
    }
    // Down the columns first, then along the rows.
    std::vector<double> down(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            double sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += kernel[i + radius] * image.at(clamp_index(r + i, rows), c);
            }
            down[static_cast<std::size_t>(r) * cols + c] = sum;
        }
    }
    // The second pass reads the unrounded column sums, so no rounding error builds up between
    // passes.
    std::vector<double> out(down.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            double sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += kernel[i + radius] *
                       down[static_cast<std::size_t>(r) * cols + clamp_index(c + i, cols)];
            }
            out[static_cast<std::size_t>(r) * cols + c] = sum;
        }
    }
    return out;
}

GrayImage rounded_gaussian_blur(const GrayImage& image, double sigma) {
    const std::vector<double> values = gaussian_blur_values(image, sigma);
    GrayImage out(image.rows(), image.cols());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Rounding comes before the narrowing cast, which would otherwise drop the fraction: 99.6
        // becomes 100, not 99.
        out.band(0)[i] = static_cast<std::uint8_t>(std::clamp(std::lround(values[i]), 0L, 255L));
    }
    return out;
}

GrayImage filtered_inside_frame(const GrayImage& reference, bool median) {
    const GrayImage inner = inner_pixels(reference);
    const GrayImage filtered =
        median ? median_filter3(inner) : rounded_gaussian_blur(inner, kBaselineSigma);
    GrayImage out(reference.rows(), reference.cols());
    // The inner picture lacks the one-pixel frame, so its pixel (0, 0) lands at (1, 1).
    for (int r = 0; r < filtered.rows(); ++r) {
        for (int c = 0; c < filtered.cols(); ++c) {
            out.at(r + 1, c + 1) = filtered.at(r, c);
        }
    }
    fill_border(out);
    return out;
}

Baselines score_baselines(const GrayImage& original, const GrayImage& reference, int compare_mode) {
    // The original gets the same frame as the filtered pictures, so their frames add nothing to
    // the error against it.
    GrayImage framed = band0(original);
    fill_border(framed);
    const GrayImage plain_reference = band0(reference);
    const GrayImage median = filtered_inside_frame(plain_reference, true);
    const GrayImage blurred = filtered_inside_frame(plain_reference, false);
    Baselines b;
    b.reference = score(plain_reference, framed, plain_reference, compare_mode);
    b.median = score(median, framed, plain_reference, compare_mode);
    b.gaussian = score(blurred, framed, plain_reference, compare_mode);
    return b;
}
