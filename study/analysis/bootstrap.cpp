// Percentile bootstrap intervals; see bootstrap.h.
#include "analysis/bootstrap.h"

#include <algorithm>
#include <cmath>

#include "analysis/statistics.h"

namespace {

// Draws reproducible resamples and reads a confidence interval off their sorted statistics. The
// seed and stream fill the state of a ResampleDraws, whose draw() turns raw 64-bit numbers into
// index lists. bootstrap_median and bootstrap_ert lay their input out in plain vectors once, then
// hand bootstrap_interval a lambda that makes one number from one index list; percentile_interval
// reduces those numbers to two ends. Every draw advances the state, so the order of draws is part
// of the result.
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Needs 0 < k < 64: with k = 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t rotate_left(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

}  // namespace

ResampleDraws::ResampleDraws(std::uint64_t seed, const std::vector<std::uint32_t>& stream) {
    // The seed and the stream's numbers mixed one after the other, then xoshiro256**'s
    // state filled from the mixture, as its authors advise.
    std::uint64_t mixed = seed;
    splitmix64(mixed);
    for (std::uint32_t part : stream) {
        mixed ^= part;
        // Feeding the output back makes the order of the parts count: {4, 5} and {5, 4} give
        // different draws.
        mixed = splitmix64(mixed);
    }
    // Each call steps `mixed` on, and distinct inputs give distinct outputs, so the four words
    // differ and the state cannot be all zero, which next() would never leave.
    for (std::uint64_t& word : state_) {
        word = splitmix64(mixed);
    }
}

std::uint64_t ResampleDraws::next() {
    const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
    // Taken before state_[1] changes below; the sequence depends on the exact order of these
    // updates.
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

void ResampleDraws::draw(std::size_t n, std::vector<std::size_t>& indices) {
    indices.resize(n);
    // Draws above the largest multiple of n are drawn again: every index equally likely.
    const std::uint64_t span = n;
    // A multiple of n: for n = 7 the remainder is 1, so only the top two 64-bit values are
    // redrawn. n must not be 0.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    for (std::size_t& index : indices) {
        std::uint64_t x = next();
        while (x >= limit) {
            x = next();
        }
        index = static_cast<std::size_t>(x % span);
    }
}

Interval percentile_interval(std::vector<double>& statistics, double confidence) {
    // NaN has no place in an ordering and would break the sort. Infinities stay and sort last,
    // which is how an ERT's upper end can be infinite.
    statistics.erase(std::remove_if(statistics.begin(), statistics.end(),
                                    [](double v) { return std::isnan(v); }),
                     statistics.end());
    if (statistics.empty()) {
        return {};
    }
    std::sort(statistics.begin(), statistics.end());
    // 0.95 leaves 0.025 on each side: the quantiles at 0.025 and 0.975.
    const double tail = (1 - confidence) / 2;
    return {sorted_quantile(statistics, tail), sorted_quantile(statistics, 1 - tail)};
}

Interval bootstrap_median(const std::vector<double>& values, const BootstrapOptions& options,
                          const std::vector<std::uint32_t>& stream) {
    std::vector<double> sample;
    for (double v : values) {
        if (!std::isnan(v)) {
            sample.push_back(v);
        }
    }
    std::vector<double> drawn;
    return bootstrap_interval(sample.size(), options, stream,
                              [&](const std::vector<std::size_t>& indices) {
                                  drawn.clear();
                                  for (std::size_t i : indices) {
                                      drawn.push_back(sample[i]);
                                  }
                                  std::sort(drawn.begin(), drawn.end());
                                  return sorted_quantile(drawn, 0.5);
                              });
}

Interval bootstrap_ert(const std::vector<RunCost>& runs, double target,
                       const BootstrapOptions& options, const std::vector<std::uint32_t>& stream) {
    std::vector<double> spent;
    std::vector<int> reached;
    for (const RunCost& run : runs) {
        const std::optional<std::uint64_t> hit = hitting_evaluations(run, target);
        spent.push_back(static_cast<double>(hit ? *hit : run.evaluations));
        reached.push_back(hit ? 1 : 0);
    }
    return bootstrap_interval(
        runs.size(), options, stream, [&](const std::vector<std::size_t>& indices) {
            double total = 0;
            int hits = 0;
            for (std::size_t i : indices) {
                total += spent[i];
                hits += reached[i];
            }
            // With runs of 200 (reached), 1000 and 1000 evaluations, drawing 0, 0, 1, 2 gives 2400
            // / 2 = 1200. A resample without hits must be infinite, not NaN, or
            // percentile_interval would drop it.
            return hits == 0 ? std::numeric_limits<double>::infinity() : total / hits;
        });
}
