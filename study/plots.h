// The figures of a study's report: plots drawn by gnuplot, each from a data file and a
// script written beside its picture in plots/ (the script names its data file by a
// relative name, so a user can restyle it and run `gnuplot NAME.gp` there), and the
// best pictures of the median runs beside the original and the reference in pictures/.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report.h"

// A plot of the report. Its files are plots/NAME.gp, plots/NAME.dat and plots/NAME.png.
struct Plot {
    std::string name;     // "convergence-1-moon"
    std::string caption;  // Spanish
    int picture = -1;     // index in Analysis::pictures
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

// Writes the data file and script of every plot into `dir`/plots: per picture, the
// convergence curves, the box plots of final error and of PSNR and the ECDF of final
// errors. Plots with no data are left out. Files that could not be written are named
// in `errors`.
std::vector<Plot> write_plot_sources(const StudyData& data, const Analysis& analysis,
                                     std::vector<std::string>& errors);

// How a program run without a shell ended.
struct ProgramRun {
    bool started = false;  // false: the program could not be started (`output` says why)
    int status = -1;       // exit status; -1 when killed by a signal
    std::string output;    // its standard output and error together
};

// Runs `program` (found on PATH unless it holds a "/") with `args` in folder `folder`,
// standard input empty, and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder);

// A picture of the grid, relative to the study folder.
struct PictureCell {
    std::string file;     // "pictures/1-moon-original.png", "runs/ID.png"
    std::string caption;  // Spanish
};

struct PictureRow {
    int picture = 0;
    std::vector<PictureCell> cells;  // the original, the reference, then one per setting
};

// Per picture: the original, the reference and each setting's median run's best picture.
// The reference is the one the best setting's median run was judged against. A run's
// best picture is runs/ID.png when the run kept it. Whatever else is needed is made by
// running the run again (runs are deterministic) and kept in `dir`/pictures as PNG:
// SLUG-original.png, ID-reference.png, ID-best.png; a later report takes them from there
// instead of running again. What runs again is said on `out`, problems in `errors`.
std::vector<PictureRow> write_picture_grid(const StudyData& data, const Analysis& analysis,
                                           std::ostream& out, std::vector<std::string>& errors);

// A name for files of picture `index` (0-based) named `picture`: "2-moon" for
// "fotos/moon.jpg" at index 1; letters, digits, "-" and "_" only.
std::string picture_slug(int index, const std::string& picture);
