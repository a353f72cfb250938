// The view of a study over all its pictures at once: per setting, the empirical
// distribution of running times over every (run, target) pair of every picture, as
// benchmarking tools aggregate it, and its normalised area, an anytime score.
//
// The area is taken over the logarithm of the evaluations, from the fewest any run
// recorded (its first iteration) to the most any run made, the same bounds for every
// setting: 1 when every pair was reached at the start, 0 when none ever was. A pair
// reached after h evaluations adds (log to - log h) / (log to - log from), divided by
// the pairs; with from = to, the share of pairs reached.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "analysis/analysis.h"

struct SettingEcdf {
    int setting = 0;   // index in Analysis::settings
    int pictures = 0;  // the pictures where it has runs with a trajectory
    int pairs = 0;     // (run, target) pairs over every picture
    int reached = 0;
    std::vector<EcdfPoint> points;  // as running_time_ecdf draws them
    double area = std::numeric_limits<double>::quiet_NaN();
};

struct AllPicturesEcdf {
    double from = 0, to = 0;            // the evaluations the areas are taken between
    std::vector<SettingEcdf> settings;  // the settings with runs that have a trajectory
};

AllPicturesEcdf all_pictures_ecdf(const Analysis& analysis);

// ecdf_all.csv: the steps of every setting's distribution (setting, evaluations,
// fraction); ecdf_area.csv: a row per setting with its pictures, pairs, those reached,
// its area and the bounds it was taken between.
std::string ecdf_all_csv(const Analysis& analysis, const AllPicturesEcdf& ecdf);
std::string ecdf_area_csv(const Analysis& analysis, const AllPicturesEcdf& ecdf);
