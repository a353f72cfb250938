// The statistics of a study's report: summaries of samples, the Wilcoxon rank-sum test
// with Holm's correction, and the Friedman test (exact or chi-square) with average ranks.
// Distributions come from Boost.Math.
#pragma once

#include <cstddef>
#include <vector>

// The usual description of a sample. Quartiles and median interpolate linearly between
// order statistics (the default of most statistics packages); sd is the sample standard
// deviation (n - 1), not a number for a single value. An empty sample gives n = 0 and
// every value not a number; values that are not numbers are left out.
struct Summary {
    std::size_t n = 0;
    double median = 0, q1 = 0, q3 = 0, mean = 0, sd = 0, min = 0, max = 0;
};
Summary summarize(std::vector<double> values);

// The Wilcoxon rank-sum test (Mann-Whitney U), two-sided, by the normal approximation
// with the correction for ties and for continuity. `statistic` is U of x. Values that are
// not numbers are left out; p = 1 when either sample is empty or every value is tied.
struct RankSumTest {
    double statistic = 0;
    double p_value = 1;
};
RankSumTest rank_sum_test(const std::vector<double>& x, const std::vector<double>& y);

// Holm's step-down adjustment of p-values, in the order given; each at most 1. A p-value
// that is not a number stays so and does not count among the hypotheses.
std::vector<double> holm_adjust(const std::vector<double>& p_values);

// The Friedman test over blocks (one per picture) of treatments (one per setting): each
// block ranks its treatments, the lowest value rank 1, ties taking their mean rank. The
// statistic has the correction for ties. A block holding a value that is not a number is
// left out; with fewer than two treatments, no block or every block tied, the statistic
// is 0 and p = 1.
//
// Its p-value is exact where the enumeration is small enough: under the hypothesis that
// the settings do not differ, each block's ranks are equally likely in every order, and
// the exact p is the share of all those orders whose statistic is at least the one
// observed (enumerated over the blocks' rank sums, the ties of each block kept). Where
// that would take too long (more than kFriedmanExactStates rank-sum patterns at a step,
// or more than 7 treatments) p is the chi-square approximation with k - 1 degrees of
// freedom, and `exact` says which.
// REQUIRES: every block has the same number k of treatments.
struct FriedmanTest {
    double statistic = 0;
    double p_value = 1;  // exact when `exact`, the chi-square approximation otherwise
    bool exact = false;
    double chi_square_p = 1;  // the chi-square approximation, always
    // With `exact`: the smallest p-value any outcome could give with these blocks (the
    // share of the orders with the largest statistic). Above the significance level, no
    // result of this many blocks can be significant. Not a number without `exact`.
    double smallest_p = 1;
    int blocks = 0;                     // the blocks used
    std::vector<double> average_ranks;  // per treatment, over the blocks
};
constexpr std::size_t kFriedmanExactStates = 200000;
FriedmanTest friedman_test(const std::vector<std::vector<double>>& blocks);
