// The statistics of a study's report; see statistics.h.
#include "statistics.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cassert>
#include <cmath>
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
