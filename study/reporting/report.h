// The report of a study folder: its records collected into tables (runs.csv,
// summary.csv, statistics.csv, friedman.csv, post_hoc.csv, fixed_target.csv,
// ecdf_all.csv, ecdf_area.csv, table.tex), plots drawn by gnuplot with
// their data and scripts beside them (plots/), the best pictures of the median runs
// (pictures/) and report.html, one page holding them all.
//
// A study still running (planned runs without a record) or partly failed is reported
// with what it has, and the page and the console say so.
#pragma once

#include <ostream>
#include <string>

#include "analysis/bootstrap.h"

struct ReportOptions {
    std::string gnuplot = "gnuplot";  // the program drawing the plots, found on PATH
    bool pictures = true;             // the grid of pictures, re-running median runs without ID.png
    BootstrapOptions bootstrap;       // the confidence intervals of medians and ERTs
};

// Writes the whole report into `dir`, saying on `out` what it wrote and on `err` what
// is missing. Returns 0 when everything was written, 1 when the report is incomplete
// (gnuplot missing, a file that could not be written) or there is nothing to report.
int write_report(const std::string& dir, const ReportOptions& options, std::ostream& out,
                 std::ostream& err);
