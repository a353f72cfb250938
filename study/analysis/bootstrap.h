// Percentile bootstrap confidence intervals for the report: of the median of a sample,
// and of a setting's expected running time (ERT) to a target. Each interval draws from
// its own generator, seeded by the options' seed and the interval's `stream` numbers,
// so that an interval does not depend on which others were computed before it.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/fixed_target.h"

struct BootstrapOptions {
    int resamples = 10000;      // 0: no intervals
    std::uint64_t seed = 2026;  // the report's; the same seed, the same intervals
    double confidence = 0.95;
};

// An interval; both ends not a number when there was no sample (or no resamples), and
// the upper end infinite for an ERT when some resamples reached the target in no run.
struct Interval {
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
};

// The median of `values` (those that are not numbers left out) resampled with
// replacement `resamples` times; the interval's ends are the (1 - confidence) / 2 and
// (1 + confidence) / 2 points of the resampled medians (NumPy's linear percentile).
Interval bootstrap_median(const std::vector<double>& values, const BootstrapOptions& options,
                          const std::vector<std::uint32_t>& stream);

// The same for the ERT of `runs` to `target`: the runs resampled, each with the
// evaluations it spent (up to the target where it reached it) and whether it did.
Interval bootstrap_ert(const std::vector<RunCost>& runs, double target,
                       const BootstrapOptions& options, const std::vector<std::uint32_t>& stream);

// Any statistic of resamples of n items: `statistic` receives the drawn indices (n of
// them, 0..n-1, with replacement).
// REQUIRES: n > 0.
template <typename Statistic>
Interval bootstrap_interval(std::size_t n, const BootstrapOptions& options,
                            const std::vector<std::uint32_t>& stream, Statistic statistic);

// The generator behind every interval, and its index draws (exactly uniform, the same
// on every platform).
class ResampleDraws {
  public:
    ResampleDraws(std::uint64_t seed, const std::vector<std::uint32_t>& stream);
    void draw(std::size_t n, std::vector<std::size_t>& indices);

  private:
    std::uint64_t state_[4];
    std::uint64_t next();
};

// The percentile interval of the statistics of the resamples (sorted in place).
Interval percentile_interval(std::vector<double>& statistics, double confidence);

template <typename Statistic>
Interval bootstrap_interval(std::size_t n, const BootstrapOptions& options,
                            const std::vector<std::uint32_t>& stream, Statistic statistic) {
    if (n == 0 || options.resamples <= 0) {
        return {};
    }
    ResampleDraws draws(options.seed, stream);
    std::vector<std::size_t> indices;
    std::vector<double> statistics;
    statistics.reserve(static_cast<std::size_t>(options.resamples));
    for (int r = 0; r < options.resamples; ++r) {
        draws.draw(n, indices);
        statistics.push_back(statistic(indices));
    }
    return percentile_interval(statistics, options.confidence);
}
