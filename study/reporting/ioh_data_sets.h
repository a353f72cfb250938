// A study's trajectories as IOHanalyzer's data sets (ioh_export.h): per picture and
// setting with finished runs.
#pragma once

#include <vector>

#include "analysis/analysis.h"
#include "reporting/ioh_export.h"

// The trajectories for IOHanalyzer (ioh_export.h): per picture and setting with finished
// runs, in the order of Analysis::groups. A picture that can no longer be read (its
// number of pixels unknown) is left out and named in `errors`.
std::vector<IohDataSet> ioh_data_sets(const StudyData& data, const Analysis& analysis,
                                      std::vector<std::string>& errors);
