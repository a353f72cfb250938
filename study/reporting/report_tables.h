// The report's tables as file contents: runs.csv (a row per record), summary.csv (per
// picture and setting), statistics.csv (each setting against the best), friedman.csv,
// post_hoc.csv (every pair of settings after Friedman),
// fixed_target.csv, baselines.csv and table.tex (LaTeX, booktabs). CSV fields are quoted
// as csv.h quotes them.
#pragma once

#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "reporting/report_baselines.h"

// The files' contents (CSV fields quoted as csv.h quotes them).
std::string runs_csv(const std::vector<StudyRecord>& records);
std::string summary_csv(const Analysis& analysis);
std::string statistics_csv(const Analysis& analysis);
std::string friedman_csv(const Analysis& analysis);
// After Friedman, every pair of settings: Nemenyi's test and the Wilcoxon signed-rank
// test over the pictures with Holm's correction (a header only without Friedman).
std::string post_hoc_csv(const Analysis& analysis);
std::string latex_table(const Analysis& analysis);
std::string fixed_target_csv(const Analysis& analysis);

std::string baselines_csv(const Analysis& analysis, const std::vector<PictureBaselines>& baselines);
