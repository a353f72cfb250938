// The report's grid of pictures: per picture, the original, the reference and the best
// picture of each setting's median run. What no run kept is made by running the run
// again (runs are deterministic) and kept in pictures/ for later reports.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/analysis.h"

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
