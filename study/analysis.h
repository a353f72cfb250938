// A study's records grouped by picture and setting, with their statistics: summaries of
// each group with bootstrap intervals of their medians, the fixed-target view with
// intervals of its ERTs, each setting against the best of its picture (rank-sum test,
// Holm's correction, A12), the Friedman test across pictures with its all-pairs tests,
// and what the study's state is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bootstrap.h"
#include "fixed_target.h"
#include "statistics.h"
#include "study_data.h"

// One setting on one picture.
struct Group {
    int picture = 0;  // index in Analysis::pictures
    int setting = 0;  // index in Analysis::settings
    int planned = 0;
    std::vector<const StudyRecord*> records;   // every record, ok or failed, plan order
    std::vector<const StudyRecord*> finished;  // the records with status "ok"
    int failures = 0;
    // error: the best error of the last iteration (what best.tif holds); lowest: the
    // lowest error any iteration reached (the trajectory's end).
    Summary error, lowest, psnr, ssim, wall, cpu, evaluations;
    std::vector<TargetResult> targets;  // per target of the picture, the fixed-target view
    std::vector<RunCost> costs;         // the finished runs with a trajectory
    Summary tolerance_iterations;       // of the runs that stopped by the tolerance
    int reached_tolerance = 0;
    // Bootstrap intervals of the medians of error, lowest and psnr, and of the ERT of
    // each target (in the order of `targets`).
    Interval error_median_ci, lowest_median_ci, psnr_median_ci;
    std::vector<Interval> ert_ci;
};

// A setting against the best setting of its picture.
struct Comparison {
    int picture = 0;
    int setting = 0;
    int best = 0;
    RankSumTest test;
    double p_holm = 1;
};

struct Analysis {
    std::vector<std::string> pictures;  // in the order the plan first names them
    std::vector<std::string> settings;  // likewise
    std::vector<Group> groups;          // picture-major: group(p, s)
    int planned = 0, recorded = 0, failed = 0;
    std::vector<int> best;  // per picture, the setting of lowest median final error; -1 if none
    std::vector<Comparison> comparisons;  // per picture, every other setting with finished runs
    // The Friedman test over the pictures where every setting has finished runs (their
    // median final errors); set when there are at least 2 such pictures and 2 settings.
    std::optional<FriedmanTest> friedman;
    int friedman_blocks = 0;
    // With the Friedman test: its blocks (a value per setting, in the settings' order)
    // and the all-pairs tests over them.
    std::vector<std::vector<double>> friedman_values;
    std::optional<PostHocTests> post_hoc;
    // Per picture, the targets of the fixed-target view; whether they came from the study.
    std::vector<std::vector<double>> targets;
    bool study_targets = false;
    double wall_total = 0, cpu_total = 0;  // over every record
    BootstrapOptions bootstrap;            // how the intervals were drawn

    const Group& group(int picture, int setting) const {
        return groups[static_cast<std::size_t>(picture) * settings.size() + setting];
    }
    int missing() const { return planned - recorded; }
    bool complete() const { return missing() == 0 && failed == 0; }
};

// Groups the records of `data` by picture and setting and works out their statistics,
// the intervals by `bootstrap`. The analysis points into `data`, which must outlive it.
Analysis analyze(const StudyData& data, const BootstrapOptions& bootstrap = {});

// The record among `group`'s finished runs whose final error is the median (the lower
// one of an even count; ties by plan order). Null when none finished.
const StudyRecord* median_run(const Group& group);

// What the console and the page say of the study's state: empty when every planned run
// has a record and none failed.
std::string state_message(const Analysis& analysis);
