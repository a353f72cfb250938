// The report of a study folder: its records collected into tables (runs.csv,
// summary.csv, statistics.csv, friedman.csv, table.tex), plots drawn by gnuplot with
// their data and scripts beside them (plots/), the best pictures of the median runs
// (pictures/) and report.html, one page holding them all.
//
// A study still running (planned runs without a record) or partly failed is reported
// with what it has, and the page and the console say so.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "baselines.h"
#include "fixed_target.h"
#include "ioh_export.h"
#include "record.h"
#include "statistics.h"

// What a study folder holds: the plan and the records and trajectories found for it.
struct StudyData {
    std::string dir;
    std::vector<PlannedRun> plan;                    // plan order
    std::vector<StudyRecord> records;                // plan order, the runs that have one
    std::map<std::string, Trajectory> trajectories;  // by run id, those that could be read
    std::vector<std::string> problems;  // files that exist but could not be read (Spanish)
    // The targets the study file named (targets.txt of the folder, written by `plan`);
    // empty: each picture's own, spaced between its runs' worst and best errors.
    std::vector<double> targets;
};

// Reads plan.csv and every record and trajectory of `dir`. A record that cannot be read
// counts as missing and is named in `problems`. Nothing when there is no readable plan.
std::optional<StudyData> load_study_folder(const std::string& dir, std::string& error);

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
    // Per picture, the targets of the fixed-target view; whether they came from the study.
    std::vector<std::vector<double>> targets;
    bool study_targets = false;
    double wall_total = 0, cpu_total = 0;  // over every record

    const Group& group(int picture, int setting) const {
        return groups[static_cast<std::size_t>(picture) * settings.size() + setting];
    }
    int missing() const { return planned - recorded; }
    bool complete() const { return missing() == 0 && failed == 0; }
};

// Groups the records of `data` by picture and setting and works out their statistics.
// The analysis points into `data`, which must outlive it.
Analysis analyze(const StudyData& data);

// The record among `group`'s finished runs whose final error is the median (the lower
// one of an even count; ties by plan order). Null when none finished.
const StudyRecord* median_run(const Group& group);

// The files' contents (CSV fields quoted as csv.h quotes them).
std::string runs_csv(const std::vector<StudyRecord>& records);
std::string summary_csv(const Analysis& analysis);
std::string statistics_csv(const Analysis& analysis);
std::string friedman_csv(const Analysis& analysis);
std::string latex_table(const Analysis& analysis);
std::string fixed_target_csv(const Analysis& analysis);

// The trajectories for IOHanalyzer (ioh_export.h): per picture and setting with finished
// runs, in the order of Analysis::groups. A picture that can no longer be read (its
// number of pixels unknown) is left out and named in `errors`.
std::vector<IohDataSet> ioh_data_sets(const StudyData& data, const Analysis& analysis,
                                      std::vector<std::string>& errors);

// Per picture, what the settings are measured against: the scores of the reference and
// of its filters (baselines.h) over the references of up to kBaselineRuns of the
// picture's finished runs, in plan order.
constexpr int kBaselineRuns = 10;
struct PictureBaselines {
    int picture = 0;
    int references = 0;  // the runs whose references were scored
    // Per kind (the reference, its 3 x 3 median, its Gaussian blur): summaries over them.
    Summary psnr[3], ssim[3], error_reference[3], error_original[3];
};
extern const char* const kBaselineNames[3];  // Spanish, for the page
extern const char* const kBaselineKeys[3];   // for the CSV: reference, median3x3, gaussian
// Re-makes the references (each run's first iteration only) and scores them. What could
// not be made is named in `errors`.
std::vector<PictureBaselines> compute_baselines(const StudyData& data, const Analysis& analysis,
                                                std::vector<std::string>& errors);
std::string baselines_csv(const Analysis& analysis, const std::vector<PictureBaselines>& baselines);

// What the console and the page say of the study's state: empty when every planned run
// has a record and none failed.
std::string state_message(const Analysis& analysis);

struct ReportOptions {
    std::string gnuplot = "gnuplot";  // the program drawing the plots, found on PATH
    bool pictures = true;             // the grid of pictures, re-running median runs without ID.png
};

// Writes the whole report into `dir`, saying on `out` what it wrote and on `err` what
// is missing. Returns 0 when everything was written, 1 when the report is incomplete
// (gnuplot missing, a file that could not be written) or there is nothing to report.
int write_report(const std::string& dir, const ReportOptions& options, std::ostream& out,
                 std::ostream& err);
