// The evaluations a setting needs to reach a target error; see fixed_target.h.
#include "analysis/fixed_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "image/atomic_file.h"
#include "analysis/statistics.h"

namespace {

// Measures runs by the evaluations they need to reach error targets, and keeps the list of targets
// on disk. hitting_evaluations answers for one run and one target; fixed_target and
// running_time_ecdf both build on it but treat a miss differently: the first charges the run's
// whole cost, the second counts the pair only in the denominator. Targets come from
// default_targets, which spaces them between final errors, or from targets.txt through
// read_targets. write_targets prints 17 significant digits, so that a double reads back exactly.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

std::optional<std::uint64_t> hitting_evaluations(const RunCost& run, double target) {
    // A run without a trajectory counts as never reaching, so fixed_target charges all its
    // evaluations.
    if (run.trajectory == nullptr) {
        return std::nullopt;
    }
    // The best error so far only falls: the first point at or below the target.
    for (const auto& [iteration, error] : *run.trajectory) {
        if (error <= target) {
            return evaluations_at(iteration, run.pop_size);
        }
    }
    return std::nullopt;
}

std::vector<TargetResult> fixed_target(const std::vector<RunCost>& runs,
                                       const std::vector<double>& targets) {
    std::vector<TargetResult> results;
    for (double target : targets) {
        TargetResult result;
        result.target = target;
        result.runs = static_cast<int>(runs.size());
        double spent = 0;
        std::vector<double> hits;
        for (const RunCost& run : runs) {
            const std::optional<std::uint64_t> hit = hitting_evaluations(run, target);
            if (hit) {
                hits.push_back(static_cast<double>(*hit));
                spent += static_cast<double>(*hit);
            } else {
                spent += static_cast<double>(run.evaluations);
            }
        }
        result.reached = static_cast<int>(hits.size());
        // Runs hitting at 100 and 500 and a third that misses after 500 give (100 + 500 + 500) / 2
        // = 550, while the median below covers the two hits alone: 300.
        result.ert = hits.empty() ? std::numeric_limits<double>::infinity()
                                  : spent / static_cast<double>(hits.size());
        result.median_evaluations = summarize(hits).median;
        results.push_back(result);
    }
    return results;
}

std::vector<double> default_targets(const std::vector<double>& final_errors, int count) {
    std::vector<double> errors;
    for (double e : final_errors) {
        if (!std::isnan(e)) {
            errors.push_back(e);
        }
    }
    if (errors.empty() || count < 1) {
        return {};
    }
    const double worst = *std::max_element(errors.begin(), errors.end());
    const double best = *std::min_element(errors.begin(), errors.end());
    double lowest_positive = std::numeric_limits<double>::infinity();
    for (double e : errors) {
        if (e > 0) {
            lowest_positive = std::min(lowest_positive, e);
        }
    }
    std::vector<double> targets;
    // Equal ends leave no range to space; this also settles the case where every error is 0.
    if (worst == best) {
        return {worst};
    }
    // The logarithm needs a positive lower end, so a best of 0 is replaced here by the smallest
    // positive error.
    const double low = best > 0 ? best : lowest_positive;
    if (std::isfinite(low) && low < worst) {
        // A best of 0 takes one of the `count` places: for 0, 0.5 and 0.05 with count 3, two steps
        // give 0.5 and 0.05, and 0 is appended last.
        const int steps = best > 0 ? count : std::max(1, count - 1);
        for (int i = 0; i < steps; ++i) {
            const double fraction = steps > 1 ? static_cast<double>(i) / (steps - 1) : 0.0;
            // Both ends are copied rather than computed, since rounding in exp and log could put
            // the last target just below the best error, where no run reaches it. Between 0.1 and
            // 0.001 with three steps, the middle one is 0.01.
            targets.push_back(
                i == 0 ? worst
                : i == steps - 1
                    ? low
                    : std::exp(std::log(worst) + fraction * (std::log(low) - std::log(worst))));
        }
    } else if (std::isfinite(low)) {
        // The only positive value is also the worst: errors 0 and 0.2 give the targets 0.2 and 0.
        targets.push_back(low);
    }
    if (best <= 0) {
        targets.push_back(best);
    }
    return targets;
}

std::vector<EcdfPoint> running_time_ecdf(const std::vector<RunCost>& runs,
                                         const std::vector<double>& targets) {
    // Counts the pairs never reached too, so the curve may end below 1.
    const double pairs = static_cast<double>(runs.size() * targets.size());
    if (pairs == 0) {
        return {};
    }
    std::vector<double> hits;
    double longest = 0;
    for (const RunCost& run : runs) {
        longest = std::max(longest, static_cast<double>(run.evaluations));
        for (double target : targets) {
            if (const std::optional<std::uint64_t> hit = hitting_evaluations(run, target)) {
                hits.push_back(static_cast<double>(*hit));
            }
        }
    }
    std::sort(hits.begin(), hits.end());
    std::vector<EcdfPoint> points;
    if (!hits.empty()) {
        // Shares its evaluations with the first real step, so the curve rises vertically from 0.
        points.push_back({hits.front(), 0});
    }
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Only the last of equal hits adds a point, as its index counts them all: 100, 500, 500,
        // 1000, 1000 over nine pairs give 1/9, 3/9 and 5/9.
        if (i + 1 < hits.size() && hits[i + 1] == hits[i]) {
            continue;  // one step per number of evaluations
        }
        points.push_back({hits[i], static_cast<double>(i + 1) / pairs});
    }
    const double last_share = points.empty() ? 0 : points.back().share;
    // Carries the curve flat to the longest run; without any hit this is the single point, at
    // share 0.
    if (points.empty() || longest > points.back().evaluations) {
        points.push_back({longest, last_share});
    }
    return points;
}

std::vector<double> read_targets(const std::string& dir, std::string& error) {
    const std::string path = dir + "/targets.txt";
    std::ifstream in(path);
    if (!in) {
        // `error` stays untouched here, which is how a caller tells a missing file from a bad one.
        return {};  // no targets named: each picture's own
    }
    std::vector<double> targets;
    std::string line;
    // Blank lines are skipped but still counted, so the number in the message matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) {
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(line.c_str(), &end);
        // The whole line must be one number: "0.1x" or a trailing space is refused, as are "inf"
        // and "nan", which strtod itself accepts. One bad line discards the targets read before
        // it.
        if (end == line.c_str() || *end != '\0' || !std::isfinite(value) || value < 0) {
            error = path + ":" + std::to_string(number) + ": no es un objetivo válido";
            return {};
        }
        targets.push_back(value);
    }
    return targets;
}

bool write_targets(const std::string& dir, const std::vector<double>& targets) {
    const std::string path = dir + "/targets.txt";
    if (targets.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // Removing a file that is not there sets no error, so clearing an already empty list
        // succeeds.
        return !ec;
    }
    std::string text;
    for (double target : targets) {
        text += number(target) + "\n";
    }
    return write_file_atomically(path, text);
}
