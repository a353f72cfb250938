// The statistics of a study's report: summaries of samples, the Wilcoxon rank-sum test
// with Holm's correction and the Vargha-Delaney effect size, the Friedman test (exact or
// chi-square) with average ranks, and the all-pairs tests after it (Nemenyi's, and the
// Wilcoxon signed-rank test with Holm's correction). Distributions come from Boost.Math;
// the studentized range is integrated here.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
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

// The value at fraction p (0..1) of a sorted sample, interpolated linearly between
// neighbouring order statistics (NumPy's default percentile). Infinite values take part:
// a point between a finite value and an infinite one is infinite.
// REQUIRES: `sorted` is not empty, sorted and holds no value that is not a number.
double sorted_quantile(const std::vector<double>& sorted, double p);

// The Wilcoxon rank-sum test (Mann-Whitney U), two-sided, by the normal approximation
// with the correction for ties and for continuity. `statistic` is U of x. Values that are
// not numbers are left out; p = 1 when either sample is empty or every value is tied.
// `a12` is the Vargha-Delaney effect size: the chance that a value of x drawn at random
// is larger than one of y, ties counting half (U / (n_x n_y)); 0.5 when the samples do not
// differ, not a number when either is empty.
struct RankSumTest {
    double statistic = 0;
    double p_value = 1;
    double a12 = std::numeric_limits<double>::quiet_NaN();
};
RankSumTest rank_sum_test(const std::vector<double>& x, const std::vector<double>& y);

// The words Vargha and Delaney give an effect of this size: "despreciable" while
// |A12 - 0.5| < 0.06, "pequeño" below 0.14, "mediano" below 0.21, "grande" from there on;
// empty for a value that is not a number.
std::string a12_magnitude(double a12);

// The Wilcoxon signed-rank test of paired values, two-sided. Pairs holding a value that
// is not a number and pairs of equal values are left out (Wilcoxon's way); `statistic` is
// the smaller of the rank sums of the positive and the negative differences. The p-value
// is exact (every sign pattern of the ranks equally likely) for up to 50 pairs without
// tied differences, otherwise the normal approximation with the correction for ties;
// `exact` says which. No pair left, p = 1.
// REQUIRES: x and y have the same size.
struct SignedRankTest {
    double statistic = 0;
    double p_value = 1;
    bool exact = false;
    int pairs = 0;  // the pairs used
};
SignedRankTest signed_rank_test(const std::vector<double>& x, const std::vector<double>& y);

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

// The studentized range of k independent standard normal values (the range divided by a
// known standard deviation, that is with infinite degrees of freedom): its distribution
// function at q, by numeric integration of k * phi(z) * (Phi(z) - Phi(z - q))^(k - 1),
// and the q where it reaches `probability`.
// REQUIRES: k >= 2; 0 < probability < 1.
double studentized_range_cdf(double q, int k);
double studentized_range_quantile(double probability, int k);

// The all-pairs comparisons of the treatments of Friedman's blocks (same input as
// friedman_test, blocks with a value that is not a number left out).
// Nemenyi's test: two treatments differ at level alpha when their average ranks differ by
// the critical difference CD = q_alpha * sqrt(k (k + 1) / (6 N)) or more, q_alpha the
// studentized range's 1 - alpha point divided by sqrt(2); its p-value for a pair is the
// studentized range's upper tail at |R_i - R_j| * sqrt(2) / sqrt(k (k + 1) / (6 N)).
// Beside it, the Wilcoxon signed-rank test of each pair over the blocks, with Holm's
// correction over all the pairs.
struct PairComparison {
    int first = 0, second = 0;   // treatments, first < second
    double rank_difference = 0;  // average rank of first minus that of second
    double nemenyi_p = 1;
    SignedRankTest wilcoxon;
    double wilcoxon_holm = 1;
};
struct PostHocTests {
    int blocks = 0;
    double alpha = 0.05;
    double q_alpha = 0;
    double critical_difference = 0;
    std::vector<double> average_ranks;
    std::vector<PairComparison> pairs;  // (0,1), (0,2), ..., (1,2), ...
    // False when no two treatments could ever differ by Nemenyi's test: the critical
    // difference is at least k - 1, the largest difference average ranks can have.
    bool informative = false;
    // The fewest blocks with which the critical difference falls below k - 1.
    int blocks_needed = 0;
    // The smallest p-value the signed-rank test can give with this many blocks (all
    // differences of one sign); above alpha, no pair can differ by it either.
    double smallest_wilcoxon_p = 1;
};
// REQUIRES: every block has the same number k >= 2 of treatments; 0 < alpha < 1.
PostHocTests post_hoc_tests(const std::vector<std::vector<double>>& blocks, double alpha = 0.05);
