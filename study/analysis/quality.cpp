// PSNR and SSIM of a restored picture; see quality.h.
#include "analysis/quality.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double kDataRange = 255;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * kDataRange) * (0.01 * kDataRange);
constexpr double kC2 = (0.03 * kDataRange) * (0.03 * kDataRange);
// The window's half-width: the Gaussian truncated at 3.5 sigma, int(3.5 * 1.5 + 0.5).
constexpr int kRadius = 5;

using Window = std::array<double, 2 * kRadius + 1>;

// The sampled Gaussian, normalised to sum 1.
Window gaussian_window() {
    Window w;
    double sum = 0;
    for (int t = -kRadius; t <= kRadius; ++t) {
        w[t + kRadius] = std::exp(-0.5 / (kSigma * kSigma) * (t * t));
        sum += w[t + kRadius];
    }
    for (double& v : w) {
        v /= sum;
    }
    return w;
}

// Where position i (any integer) of a line of n samples falls when the line is mirrored
// at both ends with the edge sample repeated (... b a | a b c d | d c ...), as often as
// needed: a picture narrower than the window reflects more than once.
int mirrored(int i, int n) {
    const int period = 2 * n;
    int m = i % period;
    if (m < 0) {
        m += period;
    }
    return m < n ? m : period - 1 - m;
}

// For each position of a line of n samples, the source of each of the window's taps.
std::vector<int> tap_sources(int n) {
    std::vector<int> sources(static_cast<std::size_t>(n) * (2 * kRadius + 1));
    for (int p = 0; p < n; ++p) {
        for (int t = -kRadius; t <= kRadius; ++t) {
            sources[static_cast<std::size_t>(p) * (2 * kRadius + 1) + t + kRadius] =
                mirrored(p + t, n);
        }
    }
    return sources;
}

// A rows x cols plane of doubles, row after row.
struct Plane {
    int rows = 0;
    int cols = 0;
    std::vector<double> v;

    Plane(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c) {}
    double& at(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
    double at(int r, int c) const { return v[static_cast<std::size_t>(r) * cols + c]; }
};

// The Gaussian-weighted local mean of every sample: down the columns first, then along the
// rows, each pass rounded to double, the order of the usual separable filter.
Plane smooth(const Plane& in, const Window& w) {
    const int taps = 2 * kRadius + 1;
    const std::vector<int> down = tap_sources(in.rows);
    const std::vector<int> across = tap_sources(in.cols);
    Plane mid(in.rows, in.cols);
    for (int r = 0; r < in.rows; ++r) {
        const int* src = &down[static_cast<std::size_t>(r) * taps];
        for (int c = 0; c < in.cols; ++c) {
            double sum = 0;
            for (int t = 0; t < taps; ++t) {
                sum += w[t] * in.at(src[t], c);
            }
            mid.at(r, c) = sum;
        }
    }
    Plane out(in.rows, in.cols);
    for (int r = 0; r < in.rows; ++r) {
        for (int c = 0; c < in.cols; ++c) {
            const int* src = &across[static_cast<std::size_t>(c) * taps];
            double sum = 0;
            for (int t = 0; t < taps; ++t) {
                sum += w[t] * mid.at(r, src[t]);
            }
            out.at(r, c) = sum;
        }
    }
    return out;
}

}  // namespace

GrayImage inner_pixels(const GrayImage& image) {
    assert(image.rows() >= 3 && image.cols() >= 3);
    GrayImage inner(image.rows() - 2, image.cols() - 2);
    for (int r = 0; r < inner.rows(); ++r) {
        std::copy_n(image.row(r + 1) + 1, inner.cols(), inner.row(r));
    }
    return inner;
}

double psnr(const GrayImage& a, const GrayImage& b) {
    assert(a.rows() == b.rows() && a.cols() == b.cols() && a.band_size() > 0);
    // The sum of squared differences of 8-bit samples is an exact integer.
    std::uint64_t squared = 0;
    const std::uint8_t* pa = a.band(0);
    const std::uint8_t* pb = b.band(0);
    for (std::size_t i = 0; i < a.band_size(); ++i) {
        const int d = int{pa[i]} - int{pb[i]};
        squared += static_cast<std::uint64_t>(d * d);
    }
    if (squared == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double mse = static_cast<double>(squared) / static_cast<double>(a.band_size());
    return 10 * std::log10(kDataRange * kDataRange / mse);
}

double ssim(const GrayImage& a, const GrayImage& b) {
    assert(a.rows() == b.rows() && a.cols() == b.cols() && a.band_size() > 0);
    const int rows = a.rows();
    const int cols = a.cols();
    Plane x(rows, cols), y(rows, cols), xx(rows, cols), yy(rows, cols), xy(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double va = a.at(r, c);
            const double vb = b.at(r, c);
            x.at(r, c) = va;
            y.at(r, c) = vb;
            xx.at(r, c) = va * va;
            yy.at(r, c) = vb * vb;
            xy.at(r, c) = va * vb;
        }
    }
    const Window w = gaussian_window();
    const Plane ux = smooth(x, w), uy = smooth(y, w);
    const Plane uxx = smooth(xx, w), uyy = smooth(yy, w), uxy = smooth(xy, w);

    // Only the pixels whose whole window lies inside the picture count; a picture narrower
    // than the window keeps the widest odd window that fits its smaller side.
    const int pad = std::min(kRadius, (std::min(rows, cols) - 1) / 2);
    double sum = 0;
    for (int r = pad; r < rows - pad; ++r) {
        for (int c = pad; c < cols - pad; ++c) {
            const double mx = ux.at(r, c);
            const double my = uy.at(r, c);
            const double vx = uxx.at(r, c) - mx * mx;
            const double vy = uyy.at(r, c) - my * my;
            const double vxy = uxy.at(r, c) - mx * my;
            const double a1 = 2 * mx * my + kC1;
            const double a2 = 2 * vxy + kC2;
            const double b1 = mx * mx + my * my + kC1;
            const double b2 = vx + vy + kC2;
            sum += (a1 * a2) / (b1 * b2);
        }
    }
    const double count = static_cast<double>(rows - 2 * pad) * (cols - 2 * pad);
    return sum / count;
}
