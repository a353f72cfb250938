// The statistics of a study's report; see statistics.h.
#include "analysis/statistics.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/roots.hpp>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value at fraction p of the sorted sample, between neighbouring order statistics.
// The interpolation comes from the nearer end when p falls past the middle, which keeps
// it exact at both neighbours.
double quantile(const std::vector<double>& sorted, double p) {
    const double position = p * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const double t = position - static_cast<double>(below);
    if (below + 1 >= sorted.size()) {
        return sorted.back();
    }
    const double a = sorted[below];
    const double b = sorted[below + 1];
    if (a == b) {
        return a;  // also between two infinite values (runs that never reached a target)
    }
    return t < 0.5 ? a + (b - a) * t : b - (b - a) * (1 - t);
}

// The ranks of `values` (1 = lowest), ties taking the mean of the ranks they span; adds
// t^3 - t for each group of t tied values to *tie_term.
std::vector<double> average_ranks(const std::vector<double>& values, double* tie_term) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return values[i] < values[j]; });
    std::vector<double> ranks(values.size());
    std::size_t first = 0;
    while (first < order.size()) {
        std::size_t last = first + 1;
        while (last < order.size() && values[order[last]] == values[order[first]]) {
            ++last;
        }
        // Ranks first + 1 ... last, averaged.
        const double rank = (static_cast<double>(first + 1) + static_cast<double>(last)) / 2;
        for (std::size_t i = first; i < last; ++i) {
            ranks[order[i]] = rank;
        }
        const double t = static_cast<double>(last - first);
        *tie_term += t * t * t - t;
        first = last;
    }
    return ranks;
}

std::vector<double> without_nan(const std::vector<double>& values) {
    std::vector<double> kept;
    kept.reserve(values.size());
    for (double v : values) {
        if (!std::isnan(v)) {
            kept.push_back(v);
        }
    }
    return kept;
}

}  // namespace

Summary summarize(std::vector<double> values) {
    values = without_nan(values);
    Summary s;
    s.n = values.size();
    if (values.empty()) {
        s.median = s.q1 = s.q3 = s.mean = s.sd = s.min = s.max = kNaN;
        return s;
    }
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.q1 = quantile(values, 0.25);
    s.median = quantile(values, 0.5);
    s.q3 = quantile(values, 0.75);
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    s.mean = sum / static_cast<double>(s.n);
    // Squares of the deviations from the mean, not the difference of two large sums: the
    // final errors of a study's runs are close together.
    double squares = 0;
    for (double v : values) {
        squares += (v - s.mean) * (v - s.mean);
    }
    s.sd = s.n > 1 ? std::sqrt(squares / static_cast<double>(s.n - 1)) : kNaN;
    return s;
}

double sorted_quantile(const std::vector<double>& sorted, double p) {
    assert(!sorted.empty());
    const double position = p * static_cast<double>(sorted.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    if (below + 1 >= sorted.size()) {
        return sorted.back();
    }
    const double t = position - static_cast<double>(below);
    const double a = sorted[below];
    const double b = sorted[below + 1];
    if (t == 0 || a == b) {
        return a;
    }
    if (std::isinf(a) || std::isinf(b)) {
        return b;  // (b - a) * t is infinite
    }
    return t < 0.5 ? a + (b - a) * t : b - (b - a) * (1 - t);
}

RankSumTest rank_sum_test(const std::vector<double>& x, const std::vector<double>& y) {
    const std::vector<double> xs = without_nan(x);
    const std::vector<double> ys = without_nan(y);
    RankSumTest test;
    if (xs.empty() || ys.empty()) {
        return test;
    }
    std::vector<double> both = xs;
    both.insert(both.end(), ys.begin(), ys.end());
    double tie_term = 0;
    const std::vector<double> ranks = average_ranks(both, &tie_term);
    const double n1 = static_cast<double>(xs.size());
    const double n2 = static_cast<double>(ys.size());
    const double n = n1 + n2;
    double rank_sum_x = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        rank_sum_x += ranks[i];
    }
    const double u1 = rank_sum_x - n1 * (n1 + 1) / 2;
    const double u2 = n1 * n2 - u1;
    test.statistic = u1;
    test.a12 = u1 / (n1 * n2);

    const double variance = n1 * n2 / 12 * ((n + 1) - tie_term / (n * (n - 1)));
    if (!(variance > 0)) {
        return test;  // every value tied: nothing tells the samples apart
    }
    // Two-sided: the larger U, shortened by the continuity correction, doubled tail.
    const double z = (std::max(u1, u2) - n1 * n2 / 2 - 0.5) / std::sqrt(variance);
    const boost::math::normal normal;
    test.p_value = std::min(1.0, 2 * boost::math::cdf(boost::math::complement(normal, z)));
    return test;
}

std::string a12_magnitude(double a12) {
    if (std::isnan(a12)) {
        return "";
    }
    // A hair added: 0.71 - 0.5 is 0.20999999999999996 in doubles.
    const double distance = std::fabs(a12 - 0.5) + 1e-12;
    return distance < 0.06   ? "despreciable"
           : distance < 0.14 ? "pequeño"
           : distance < 0.21 ? "mediano"
                             : "grande";
}

namespace {

// The probabilities of each sum of a random subset of the ranks 1..n (each rank in it
// with chance 1/2): the distribution of the positive ranks' sum with no tied difference.
std::vector<double> signed_rank_distribution(int n) {
    std::vector<double> counts(static_cast<std::size_t>(n) * (n + 1) / 2 + 1, 0);
    counts[0] = 1;
    int top = 0;
    for (int rank = 1; rank <= n; ++rank) {
        top += rank;
        for (int sum = top; sum >= rank; --sum) {
            counts[sum] += counts[sum - rank];
        }
    }
    const double orders = std::ldexp(1.0, n);
    for (double& c : counts) {
        c /= orders;
    }
    return counts;
}

}  // namespace

SignedRankTest signed_rank_test(const std::vector<double>& x, const std::vector<double>& y) {
    assert(x.size() == y.size());
    std::vector<double> differences;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = x[i] - y[i];
        if (!std::isnan(d) && d != 0) {
            differences.push_back(d);
        }
    }
    SignedRankTest test;
    test.pairs = static_cast<int>(differences.size());
    if (differences.empty()) {
        return test;
    }
    std::vector<double> magnitudes;
    for (double d : differences) {
        magnitudes.push_back(std::fabs(d));
    }
    double tie_term = 0;
    const std::vector<double> ranks = average_ranks(magnitudes, &tie_term);
    double plus = 0, minus = 0;
    for (std::size_t i = 0; i < differences.size(); ++i) {
        (differences[i] > 0 ? plus : minus) += ranks[i];
    }
    test.statistic = std::min(plus, minus);
    const int n = test.pairs;
    if (n <= 50 && tie_term == 0) {
        test.exact = true;
        const std::vector<double> pmf = signed_rank_distribution(n);
        const std::size_t observed = static_cast<std::size_t>(std::lround(plus));
        double below = 0, above = 0;
        for (std::size_t sum = 0; sum < pmf.size(); ++sum) {
            below += sum <= observed ? pmf[sum] : 0;
            above += sum >= observed ? pmf[sum] : 0;
        }
        test.p_value = std::min(1.0, 2 * std::min(below, above));
        return test;
    }
    const double nd = n;
    const double mean = nd * (nd + 1) / 4;
    const double variance = (nd * (nd + 1) * (2 * nd + 1) - tie_term / 2) / 24;
    const double z = (test.statistic - mean) / std::sqrt(variance);
    const boost::math::normal normal;
    test.p_value =
        std::min(1.0, 2 * boost::math::cdf(boost::math::complement(normal, std::fabs(z))));
    return test;
}

std::vector<double> holm_adjust(const std::vector<double>& p_values) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p_values.size(); ++i) {
        if (!std::isnan(p_values[i])) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return p_values[i] < p_values[j]; });
    std::vector<double> adjusted(p_values.size(), kNaN);
    const std::size_t m = order.size();
    double running_max = 0;
    for (std::size_t k = 0; k < m; ++k) {
        // The k-th smallest is multiplied by the number of hypotheses not yet rejected,
        // and never falls below an adjusted value before it.
        const double value = static_cast<double>(m - k) * p_values[order[k]];
        running_max = std::max(running_max, value);
        adjusted[order[k]] = std::min(1.0, running_max);
    }
    return adjusted;
}

namespace {

// The exact distribution of the Friedman statistic under the hypothesis of no
// difference: each block's (doubled, so integer) ranks in every order, equally likely.
// The sum of squared rank sums orders the outcomes as the statistic does. States are the
// rank sums sorted, since adding a block in every order treats the treatments alike.
// Returns false when the enumeration would be too large; otherwise sets the p-value of
// `observed` (the doubled rank sums' squares summed) and the smallest attainable p.
bool exact_friedman(const std::vector<std::vector<int>>& doubled_ranks, long long observed,
                    double* p_value, double* smallest_p) {
    const std::size_t k = doubled_ranks.front().size();
    if (k > 7) {
        return false;
    }
    std::map<std::vector<int>, double> states = {{std::vector<int>(k, 0), 1.0}};
    std::vector<int> order(k);
    for (const std::vector<int>& ranks : doubled_ranks) {
        std::vector<std::vector<int>> orders;
        std::vector<int> sorted = ranks;
        std::sort(sorted.begin(), sorted.end());
        double count = 0;
        do {  // distinct orders; tied ranks make some orders alike, weighted below
            orders.push_back(sorted);
        } while (std::next_permutation(sorted.begin(), sorted.end()));
        count = static_cast<double>(orders.size());
        std::map<std::vector<int>, double> next;
        for (const auto& [sums, probability] : states) {
            for (const std::vector<int>& o : orders) {
                std::vector<int> added(k);
                for (std::size_t j = 0; j < k; ++j) {
                    added[j] = sums[j] + o[j];
                }
                std::sort(added.begin(), added.end());
                next[added] += probability / count;
            }
            if (next.size() > kFriedmanExactStates) {
                return false;
            }
        }
        states = std::move(next);
    }
    // Sums of squares are integers: compare them exactly.
    std::map<long long, double> by_statistic;
    for (const auto& [sums, probability] : states) {
        long long squares = 0;
        for (int sum : sums) {
            squares += static_cast<long long>(sum) * sum;
        }
        by_statistic[squares] += probability;
    }
    double tail = 0;
    for (auto it = by_statistic.rbegin(); it != by_statistic.rend() && it->first >= observed;
         ++it) {
        tail += it->second;
    }
    *p_value = std::min(1.0, tail);
    *smallest_p = by_statistic.rbegin()->second;
    return true;
}

}  // namespace

FriedmanTest friedman_test(const std::vector<std::vector<double>>& blocks) {
    FriedmanTest test;
    test.smallest_p = kNaN;
    const std::size_t k = blocks.empty() ? 0 : blocks.front().size();
    test.average_ranks.assign(k, kNaN);
    std::vector<double> rank_sums(k, 0);
    std::vector<std::vector<int>> doubled_ranks;
    std::size_t n = 0;
    double tie_term = 0;
    for (const std::vector<double>& block : blocks) {
        assert(block.size() == k);
        if (std::any_of(block.begin(), block.end(), [](double v) { return std::isnan(v); })) {
            continue;
        }
        const std::vector<double> ranks = average_ranks(block, &tie_term);
        std::vector<int> doubled(k);
        for (std::size_t j = 0; j < k; ++j) {
            rank_sums[j] += ranks[j];
            doubled[j] = static_cast<int>(std::lround(2 * ranks[j]));
        }
        doubled_ranks.push_back(doubled);
        ++n;
    }
    test.blocks = static_cast<int>(n);
    if (n == 0) {
        return test;
    }
    for (std::size_t j = 0; j < k; ++j) {
        test.average_ranks[j] = rank_sums[j] / static_cast<double>(n);
    }
    const double kd = static_cast<double>(k);
    const double nd = static_cast<double>(n);
    const double correction = 1 - tie_term / (kd * (kd * kd - 1) * nd);
    if (k < 2 || !(correction > 0)) {
        return test;  // one treatment, or every block tied
    }
    double squares = 0;
    for (double sum : rank_sums) {
        squares += sum * sum;
    }
    test.statistic = (12.0 / (kd * nd * (kd + 1)) * squares - 3 * nd * (kd + 1)) / correction;
    const boost::math::chi_squared chi_squared(kd - 1);
    // Rounding can leave a statistic of exactly equal ranks a hair below 0.
    test.chi_square_p =
        boost::math::cdf(boost::math::complement(chi_squared, std::max(0.0, test.statistic)));
    test.p_value = test.chi_square_p;

    long long observed = 0;
    for (std::size_t j = 0; j < k; ++j) {
        long long doubled_sum = 0;
        for (const std::vector<int>& ranks : doubled_ranks) {
            doubled_sum += ranks[j];
        }
        observed += doubled_sum * doubled_sum;
    }
    double exact_p = 1, smallest = 1;
    if (exact_friedman(doubled_ranks, observed, &exact_p, &smallest)) {
        test.exact = true;
        test.p_value = exact_p;
        test.smallest_p = smallest;
    }
    return test;
}

double studentized_range_cdf(double q, int k) {
    assert(k >= 2);
    if (!(q > 0)) {
        return 0;
    }
    const boost::math::normal normal;
    const double km1 = k - 1;
    auto integrand = [&](double z) {
        const double inside = boost::math::cdf(normal, z) - boost::math::cdf(normal, z - q);
        return boost::math::pdf(normal, z) * std::pow(std::max(0.0, inside), km1);
    };
    // The normal density is below 1e-40 beyond 13.5 standard deviations: the integrand
    // lives in [-13.5, q + 13.5].
    double error = 0;
    const double integral = boost::math::quadrature::gauss_kronrod<double, 61>::integrate(
        integrand, -13.5, q + 13.5, 15, 1e-13, &error);
    return std::min(1.0, k * integral);
}

double studentized_range_quantile(double probability, int k) {
    assert(k >= 2 && probability > 0 && probability < 1);
    auto gap = [&](double q) { return studentized_range_cdf(q, k) - probability; };
    double high = 4;
    while (gap(high) < 0) {
        high *= 2;
    }
    std::uintmax_t iterations = 200;
    const auto bracket = boost::math::tools::toms748_solve(
        gap, 0.0, high, -probability, gap(high), boost::math::tools::eps_tolerance<double>(50),
        iterations);
    return (bracket.first + bracket.second) / 2;
}

PostHocTests post_hoc_tests(const std::vector<std::vector<double>>& blocks, double alpha) {
    PostHocTests tests;
    tests.alpha = alpha;
    std::vector<std::vector<double>> used;
    for (const std::vector<double>& block : blocks) {
        if (std::none_of(block.begin(), block.end(), [](double v) { return std::isnan(v); })) {
            used.push_back(block);
        }
    }
    const int k = blocks.empty() ? 0 : static_cast<int>(blocks.front().size());
    const int n = static_cast<int>(used.size());
    assert(k >= 2);
    tests.blocks = n;
    tests.average_ranks.assign(k, kNaN);
    if (n > 0) {
        std::vector<double> sums(k, 0);
        double ties = 0;
        for (const std::vector<double>& block : used) {
            const std::vector<double> ranks = average_ranks(block, &ties);
            for (int j = 0; j < k; ++j) {
                sums[j] += ranks[j];
            }
        }
        for (int j = 0; j < k; ++j) {
            tests.average_ranks[j] = sums[j] / n;
        }
    }
    tests.q_alpha = studentized_range_quantile(1 - alpha, k) / std::sqrt(2.0);
    const double kd = k;
    const double spread = kd * (kd + 1) / 6;  // the ranks' variance term, times N
    tests.critical_difference = n > 0 ? tests.q_alpha * std::sqrt(spread / n) : kNaN;
    tests.informative = n > 0 && tests.critical_difference < kd - 1;
    // CD < k - 1 once N > q^2 k (k + 1) / (6 (k - 1)^2).
    tests.blocks_needed = static_cast<int>(std::floor(tests.q_alpha * tests.q_alpha * spread /
                                                      ((kd - 1) * (kd - 1)))) +
                          1;
    // Every difference of one sign: the smallest signed-rank p-value of n blocks.
    std::vector<double> ranks_only(static_cast<std::size_t>(n)), zeros(ranks_only.size(), 0);
    std::iota(ranks_only.begin(), ranks_only.end(), 1.0);
    tests.smallest_wilcoxon_p = signed_rank_test(ranks_only, zeros).p_value;
    std::vector<double> p_values;
    for (int a = 0; a < k; ++a) {
        for (int b = a + 1; b < k; ++b) {
            PairComparison pair;
            pair.first = a;
            pair.second = b;
            std::vector<double> x, y;
            for (const std::vector<double>& block : used) {
                x.push_back(block[a]);
                y.push_back(block[b]);
            }
            pair.wilcoxon = signed_rank_test(x, y);
            if (n > 0) {
                pair.rank_difference = tests.average_ranks[a] - tests.average_ranks[b];
                const double z = std::fabs(pair.rank_difference) / std::sqrt(spread / n);
                pair.nemenyi_p = std::max(0.0, 1 - studentized_range_cdf(z * std::sqrt(2.0), k));
            }
            p_values.push_back(pair.wilcoxon.p_value);
            tests.pairs.push_back(pair);
        }
    }
    const std::vector<double> adjusted = holm_adjust(p_values);
    for (std::size_t i = 0; i < tests.pairs.size(); ++i) {
        tests.pairs[i].wilcoxon_holm = adjusted[i];
    }
    return tests;
}
