// Picture quality of a restored picture against the picture it should match: PSNR and
// SSIM over band 0, gray levels 0..255.
#pragma once

#include "image/gray_image.h"

// Band 0 of `image` without its outer frame of one pixel: the pixels the algorithm
// changes (the frame of every candidate is fixed at 255).
// REQUIRES: image.rows() >= 3 and image.cols() >= 3.
GrayImage inner_pixels(const GrayImage& image);

// Peak signal-to-noise ratio in dB, data range 255: 10 log10(255^2 / MSE). Infinity for
// identical pictures.
// REQUIRES: a and b of the same size, not empty.
double psnr(const GrayImage& a, const GrayImage& b);

// Mean structural similarity (Wang, Bovik, Sheikh and Simoncelli, 2004): a Gaussian window
// of sigma 1.5, K1 = 0.01, K2 = 0.03, data range 255, the population covariances; the mean
// is taken over the pixels whose whole window (11 x 11) lies inside the picture. Local
// means mirror the picture at its edges. A picture whose smaller side s is below 11 is
// measured as with the widest odd window that fits: over the pixels at least (s - 1) / 2
// from every edge.
// REQUIRES: a and b of the same size, not empty.
double ssim(const GrayImage& a, const GrayImage& b);
