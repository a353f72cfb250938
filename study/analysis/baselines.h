// What a study's settings are measured against besides one another: per picture, the
// reference itself (the degraded picture every run starts from) and two plain filters
// of it, a 3 x 3 median and a Gaussian blur, each scored as a run's best picture is.
// A setting that does not beat them restored nothing a filter would not.
#pragma once

#include <vector>

#include "image/gray_image.h"

// Band 0 filtered by the median of each pixel's 3 x 3 neighbourhood, the picture's
// edge repeated beyond it.
GrayImage median_filter3(const GrayImage& image);

// Band 0 blurred by a Gaussian of `sigma` (the kernel cut at 4 sigma, normalised, one
// direction after the other), the edge repeated beyond it: the values before rounding,
// row by row.
std::vector<double> gaussian_blur_values(const GrayImage& image, double sigma);
// The same rounded to the nearest gray level.
GrayImage rounded_gaussian_blur(const GrayImage& image, double sigma);

constexpr double kBaselineSigma = 1.0;

// A picture scored as a run's best: PSNR and SSIM against the original over the inner
// pixels, the error (the engine's measure: squared differences summed over every pixel,
// divided by the number of pixels squared) against the reference, after the comparison
// transform as a candidate's, and against the original.
struct BaselineScore {
    double psnr_original = 0, ssim_original = 0;
    double error_reference = 0, error_original = 0;
};

// The inner picture of `reference` (inside its frame) filtered, its own edge repeated
// beyond it, and put back inside a frame of 255, as every candidate has it: the 3 x 3
// median when `median`, the Gaussian blur of kBaselineSigma otherwise. The frame never
// enters the filter: the pixels next to it are filtered as the picture's edge.
// REQUIRES: reference at least 3 x 3.
GrayImage filtered_inside_frame(const GrayImage& reference, bool median);

// The reference itself, its 3 x 3 median and its Gaussian blur, each filtered inside the
// frame (filtered_inside_frame).
// REQUIRES: original and reference of the same size, at least 3 x 3.
struct Baselines {
    BaselineScore reference, median, gaussian;
};
Baselines score_baselines(const GrayImage& original, const GrayImage& reference, int compare_mode);
