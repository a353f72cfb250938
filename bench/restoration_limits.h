// The limit no search can pass: the exact minimum of the full model's error for a given
// lambda, found over real-valued candidates by a direct solver, and the error itself.
//
// The error of a candidate x (its frame of one pixel fixed at 255) against the reference y,
// N = rows * cols pixels, K the compare transform:
//     E(x) = ( sum over every pixel of (y - Kx)^2 + lambda * R(x) ) / N^2
// K is the identity (compare mode 0) or the five-point mean (mode 1), here without the
// engine's rounding to 8 bits, which makes K linear; it leaves the frame at 255. R is taken
// on the inner picture as a graph of 4-neighbour pairs with both pixels inner: the squared
// Laplacian (each inner pixel's differences with its inner neighbours summed, then squared,
// and summed over the pixels) or the anisotropic total variation (|x_p - x_q| over the
// pairs). Only the inner pixels are unknowns.
#pragma once

#include <vector>

#include "image/gray_image.h"
#include "parameters/run_options.h"

// The reference, the compare transform, the restriction and its weight.
struct LimitProblem {
    int rows = 0, cols = 0;  // of the whole picture, frame included; both >= 3
    std::vector<double> y;   // the reference, rows * cols, row by row
    int compare_mode = 0;    // 0 identity, 1 five-point mean
    Restriction restriction = Restriction::laplacian;
    double lambda = 0.0;  // >= 0
};

// What a solver found: the inner pixels ((rows - 2) * (cols - 2), row by row), the error
// E of them, and a bound on how far E is above the true minimum, in the units of E,
// certified from the solver's own optimality conditions (see restoration_limits.cpp).
struct LimitSolution {
    std::vector<double> inner;
    double error = 0.0;
    double gap_bound = 0.0;
    int iterations = 0;
};

// The problem for a reference picture (band 0).
LimitProblem limit_problem(const GrayImage& reference, int compare_mode, Restriction restriction,
                           double lambda);

// E of real inner pixels x for the problem.
double full_model_error(const LimitProblem& problem, const std::vector<double>& inner);

// The minimum of E, to a certified gap at most `tolerance` times E. The squared Laplacian
// by conjugate gradients on the normal equations (K^T K + lambda L^T L) x = K^T (y - b);
// total variation by Chambolle and Pock's primal-dual algorithm (accelerated when K is
// the identity).
LimitSolution solve_limit(const LimitProblem& problem, double tolerance = 1e-7);

// The inner pixels back in a picture of the problem's size, rounded to the nearest gray
// level and clamped to 0..255, with the frame of 255 every candidate has.
GrayImage limit_picture(const LimitProblem& problem, const std::vector<double>& inner);
