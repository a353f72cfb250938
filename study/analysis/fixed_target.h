// The fixed-target view of a study: how many fitness evaluations a setting needs to
// bring the best error down to a target, as benchmarking practice measures it.
//
// A run reaches a target when its best error so far falls to the target or below; its
// running time for that target is the evaluations it had made by then (read from its
// trajectory, so to within the trajectory's resolution: about 1 % of the evaluations).
// The expected running time (ERT) of a setting for a target is the evaluations of all its
// runs, each counted up to the target where it reached it and whole where it did not,
// divided by the runs that reached it: infinite when none did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

// One run as the fixed-target view sees it.
struct RunCost {
    const Trajectory* trajectory = nullptr;  // (iteration, best error so far)
    std::uint32_t pop_size = 0;              // evaluations per iteration
    std::uint64_t evaluations = 0;           // all the run made
};

// The evaluations at which the run first had a best error of `target` or less; nothing
// when it never did.
std::optional<std::uint64_t> hitting_evaluations(const RunCost& run, double target);

// One setting and one target.
struct TargetResult {
    double target = 0;
    int runs = 0;
    int reached = 0;
    double ert = 0;                 // infinite when no run reached the target
    double median_evaluations = 0;  // of the runs that reached it; not a number if none
};
std::vector<TargetResult> fixed_target(const std::vector<RunCost>& runs,
                                       const std::vector<double>& targets);

// Targets for a picture whose runs ended with these lowest errors: `count` values spaced
// evenly on a logarithmic scale from the worst to the best, both included. When the best
// is 0, from the worst to the lowest error above 0, and 0 itself; one target when all
// are alike. Values that are not numbers are left out; none, no targets.
std::vector<double> default_targets(const std::vector<double>& final_errors, int count = 10);

// The empirical distribution of running times over every run and target, as
// benchmarking tools draw it: at each number of evaluations, the share of the (run,
// target) pairs reached by then. One point per step, evaluations increasing, starting
// at the first step's evaluations with share 0 and ending at the largest number of
// evaluations of any run.
struct EcdfPoint {
    double evaluations = 0;
    double share = 0;
};
std::vector<EcdfPoint> running_time_ecdf(const std::vector<RunCost>& runs,
                                         const std::vector<double>& targets);

// The targets a study file names (`targets = [...]`), kept in its folder as targets.txt
// (one number a line) by `plan`: none when the file is absent; `error` says why a file
// that is there cannot be read.
std::vector<double> read_targets(const std::string& dir, std::string& error);
// Writes them into the folder; an empty list removes the file. False on failure.
bool write_targets(const std::string& dir, const std::vector<double>& targets);
