// The plots of a study's report, drawn by gnuplot, each from a data file and a script
// written beside its picture in plots/ (the script names its data file by a relative
// name, so a user can restyle it and run `gnuplot NAME.gp` there).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/all_pictures.h"
#include "analysis/analysis.h"

// A plot of the report. Its files are plots/NAME.gp, plots/NAME.dat and plots/NAME.png.
struct Plot {
    std::string name;     // "convergence-1-moon"
    std::string caption;  // Spanish
    int picture = -1;     // index in Analysis::pictures; -1 for all pictures at once
    bool drawn = false;   // NAME.png was written
};

// The median, first and third quartile of the best error of several runs at one
// iteration.
struct CurvePoint {
    double iteration = 0;
    double median = 0, q1 = 0, q3 = 0;
};

// The convergence curve of `runs`: their best error (a step function through each
// trajectory's points, kept after its last point) at about `points` log-spaced
// iterations from 1 to the last iteration of any run, and at each run's last iteration.
// A run counts from its first point on.
std::vector<CurvePoint> convergence_curve(const std::vector<const Trajectory*>& runs,
                                          int points = 200);

// The gnuplot lines that fit `axis` ("x", "y", "x2") to data from `low` to `high`, with
// a little room: a log axis from a decade on, with at least three labelled ticks (at 1, 2
// and 5 times the powers of ten where those alone would be fewer); under a decade a
// linear axis, ticks at a round step, at least three, labelled with as many digits as
// tell them apart. `count`: the axis counts (evaluations), labelled 300k, 2.5M.
// Nothing when low is not above 0 or high is not finite.
std::string log_range(const char* axis, double low, double high, bool count = false);

// Writes the data file and script of every plot into `dir`/plots: per picture, the
// convergence curves, the box plots of final error and of PSNR and the ECDF of final
// errors. Plots with no data are left out. Files that could not be written are named
// in `errors`.
std::vector<Plot> write_plot_sources(const StudyData& data, const Analysis& analysis,
                                     std::vector<std::string>& errors);

// The plots over all pictures at once (picture -1), with two pictures or more (with one,
// its own plots say the same): the distribution of running times over every picture and
// target of `ecdf`, and after the Friedman test the critical-difference diagram of its
// average ranks (Nemenyi's critical difference; settings joined by a bar do not differ).
std::vector<Plot> write_all_pictures_plots(const StudyData& data, const Analysis& analysis,
                                           const AllPicturesEcdf& ecdf,
                                           std::vector<std::string>& errors);

// Runs `gnuplot` on every plot's script in `dir`/plots and marks the plots drawn. Plots
// gnuplot could not draw are named in `errors`; when gnuplot cannot be run at all, the
// returned note (Spanish, for the page) says why and how to get it. Empty otherwise.
std::string draw_plots(const std::string& dir, const std::string& gnuplot, std::vector<Plot>& plots,
                       std::vector<std::string>& errors);
