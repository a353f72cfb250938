// A study's records grouped by picture and setting, with their statistics: summaries of
// each group with bootstrap intervals of their medians, the fixed-target view with
// intervals of its ERTs, each setting against the best of its picture (rank-sum test,
// Holm's correction, A12), the Friedman test across pictures with its all-pairs tests,
// and what the study's state is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/bootstrap.h"
#include "analysis/fixed_target.h"
#include "analysis/statistics.h"
#include "records/study_data.h"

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
    // Per finished run, in order, the value the settings of the picture are ranked and
    // tested on (its picture's Criterion; lower is better; a run that missed the
    // tolerance is infinite, beyond every hit), and their summary.
    std::vector<double> compared;
    Summary measure;
    // Bootstrap intervals of the medians of error, lowest and psnr, and of the ERT of
    // each target (in the order of `targets`).
    Interval error_median_ci, lowest_median_ci, psnr_median_ci;
    std::vector<Interval> ert_ci;
};

// What the settings of a picture are ranked and tested on.
enum class CriterionKind {
    final_error,      // the last iteration's error, as the engine stops
    running_time,     // most runs stopped at the tolerance: the evaluations they needed
    error_at_budget,  // unequal budgets: the lowest error reached by the smallest budget
    psnr,             // references of different models: PSNR against the original
};
struct Criterion {
    CriterionKind kind = CriterionKind::final_error;
    std::uint64_t budget = 0;       // error_at_budget: the evaluations compared at
    bool budgets_differ = false;    // the settings' budgets (max_iter x pop_size) differ
    int stopped = 0, finished = 0;  // runs stopped by the tolerance, of those finished
};
// A value of Group::compared or Group::measure as what it measures: evaluations, an
// error, or PSNR in dB (compared as its negative); infinite for a miss.
double measured_value(CriterionKind kind, double compared);
// For the files: final_error, evaluations_to_tolerance, lowest_error_at_budget, psnr.
const char* criterion_key(CriterionKind kind);
// For the page (Spanish): what the settings of the picture were ranked on, and why.
std::string criterion_text(const Criterion& criterion);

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
    // Per setting, the model of its references (reference_model.h), and the distinct
    // models in the order the settings first name them.
    std::vector<std::string> setting_models;
    std::vector<std::string> models;
    std::vector<std::string> model_labels;  // per model, as the page and files name it
    std::vector<Criterion> criteria;        // per picture, what its settings are ranked on
    // Per picture, the setting of the lowest median of what it is ranked on (Group::measure;
    // by default the last iteration's error); -1 if none.
    std::vector<int> best;
    std::vector<Comparison> comparisons;  // per picture, every other setting with finished runs
    // The Friedman test over the pictures where every setting has finished runs (the
    // medians of what each picture is ranked on); set when there are at least 2 such pictures and 2
    // settings.
    std::optional<FriedmanTest> friedman;
    int friedman_blocks = 0;
    // With the Friedman test: its blocks (a value per setting, in the settings' order)
    // and the all-pairs tests over them.
    std::vector<std::vector<double>> friedman_values;
    std::vector<int> friedman_pictures;  // the picture of each block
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

// What the Friedman test ranks, for the page and the critical-difference diagram
// (Spanish): the medians in its blocks ("la mediana del error de la última iteración")
// and who takes rank 1 ("el menor error"), by what the pictures in it are ranked on; when
// those differ, each picture's own measure.
struct RankedOn {
    std::string medians;
    std::string first;
};
RankedOn friedman_ranked_on(const Analysis& analysis);

// What the console and the page say of the study's state: empty when every planned run
// has a record and none failed.
std::string state_message(const Analysis& analysis);
