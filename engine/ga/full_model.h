// The full model of a run under --modelo-completo: the Gaussian blur of mode 2, the
// restriction that eval_function 1 adds to the squared error, and the error they make.
// Without the option none of this is used and every mode stays as genaux.h writes it.
//
// The picture's one-pixel frame is the engine's, not the picture's: the blur and the
// restriction are taken on the inner picture (rows 1 to rows-2, columns 1 to cols-2) and
// the blur's frame is 255, as the five-point mean's is.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ga/genaux.h"
#include "image/gray_image.h"
#include "parameters/run_options.h"

// The standard deviation, in pixels, of the blur whose constant is `a`
// (distortion_const, compare_const): a / 7, so that the window's a = 7 is a blur of
// one pixel. An `a` that is not positive (or not a number) is no blur at all.
double blur_sigma(double a);

// The kernel's half width for `sigma`: trunc(4 sigma + 0.5), 0 for no blur.
int blur_radius(double sigma);

// The Gaussian blur of the inner picture of band 0, its own edge repeated beyond it:
// each output rounded to the nearest 8-bit value (halves up), the frame 255. The sum
// runs along the rows first, then down the columns, in double precision, with the
// normalised weights exp(-k^2 / (2 sigma^2)) for k from -radius to radius.
// REQUIRES: at least 3 x 3.
GrayImage model_blur(const GrayImage& image, double sigma);

// The blur's normalised weights for `sigma`, from -radius to radius: {1} for no blur.
std::vector<double> blur_weights(double sigma);

// One pixel (r, c) of model_blur (inner), worked out alone with the weights `w`:
// the same value the whole blur gives there.
std::uint8_t blurred_at(const GrayImage& image, int r, int c, const std::vector<double>& w);

// An inner rectangle of a picture: rows top to bottom, columns left to right.
struct BlurRect {
    int top, bottom, left, right;
};

// Working room of blur_rect, kept between calls so that they allocate nothing.
struct BlurScratch {
    std::vector<double> across, sum;
};

// The pixels of model_blur (with the weights `w`) in the inner rectangle `rect` of a
// picture of rows x cols, computed from `patch` alone: the picture's inner pixels of rows
// max(1, top - radius) to min(rows-2, bottom + radius) and of columns max(1, left -
// radius) to min(cols-2, right + radius), `stride` apart (radius = w.size() / 2). The
// same doubles as blurred_at, so the same values; written to `out`, `out_stride` apart.
// REQUIRES: rect inside the inner picture.
void blur_rect(const std::uint8_t* patch, std::size_t stride, int rows, int cols,
               const BlurRect& rect, const std::vector<double>& w, BlurScratch& scratch,
               std::uint8_t* out, std::size_t out_stride);

// The squared error against `reference` of model_blur's pixels within the blur's reach
// of one inner pixel (r, c), as that pixel alone takes one value after another (the local
// search's tries): the sums along the rows other than r are worked out once, by place(),
// and each try works out row r's and the sums down the columns. The same doubles as
// blurred_at, so the same values.
class BlurNear {
  public:
    explicit BlurNear(std::vector<double> w) : w_(std::move(w)) {}
    // The pixel the tries change; the picture's other pixels stay as they are now.
    // REQUIRES: (r, c) inner.
    void place(const GrayImage& x, int r, int c);
    // The error around the pixel placed, with its value as it is in x now.
    std::int64_t squared(const GrayImage& x, const GrayImage& reference);

  private:
    std::vector<double> w_;
    int r_ = 0, c_ = 0;
    BlurRect box_ = {};  // the blurred pixels the pixel reaches
    int first_row_ = 0;  // of the rows summed along, which run from it to
    int last_row_ = 0;   // last_row_, across the columns of the box
    std::vector<double> across_, sum_;
};

// The picture a candidate is compared as (or the input degraded as) for `mode` with the
// constant `a`: under the full model mode 2 is model_blur(blur_sigma(a)); every other
// case is transform_chromosome's.
Chromosome model_transform(const Chromosome& chrom, int mode, double a, bool full_model);

// The restriction of band 0's inner picture, an integer for 8-bit pixels. Over the
// 4-neighbour pairs whose pixels are both inner:
// - laplacian: the sum over inner pixels p of (sum over inner neighbours q of x_p - x_q)^2;
// - total_variation: the sum over those pairs {p, q} of |x_p - x_q|.
std::int64_t restriction_sum(const GrayImage& image, Restriction kind);

// The part of restriction_sum that involves pixel (r, c) (inner): what changes when
// that pixel alone changes. For the Laplacian, the terms of (r, c) and its inner
// neighbours; for total variation, the pairs (r, c) is in.
std::int64_t restriction_near(const GrayImage& image, int r, int c, Restriction kind);

// Whether the run's error carries the restriction: eval_function 1 under the full model.
bool uses_restriction(const RunOptions& options, int eval_function);

// The full model's error: (squared + lambda * restriction) / (rows x cols)^2.
double model_error(double squared, std::int64_t restriction, double lambda, int rows, int cols);

// The error of candidate `chrom` against the reference `torig` as the run measures it:
// the squared differences of its compared picture over all pixels, plus the restriction
// when the run uses it, scaled by (rows x cols)^2.
struct ModelSettings {
    RunOptions options;
    int compare_mode = 0;
    double compare_const = 0.0;
    int eval_function = 0;
    double laplace_lambda = 0.0;
};
double candidate_error(const Chromosome& chrom, const Chromosome& torig,
                       const ModelSettings& model);

// The 3 x 3 median of the inner picture, its edge repeated; frame 255.
GrayImage median3(const GrayImage& image);
