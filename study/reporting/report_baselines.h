// The baselines of a report: per picture and model of reference, what the settings are
// measured against, the scores of the reference and of its filters (baselines.h), the
// references re-made by running each run's first iteration again.
#pragma once

#include <string>
#include <vector>

#include "analysis/analysis.h"

// Per picture and model of reference (reference_model.h), what the settings of that
// model are measured against: the scores of the reference and of its filters
// (baselines.h) over the references of up to kBaselineRuns of their finished runs, in
// plan order. A reference identical to the original has no PSNR (it would be infinite):
// it is counted apart and left out of the PSNR's summary.
constexpr int kBaselineRuns = 10;
struct PictureBaselines {
    int picture = 0;
    int model = 0;              // index in Analysis::models
    std::vector<int> settings;  // the settings of the picture with references of this model
    int references = 0;         // the runs whose references were scored
    // Per kind (the reference, its 3 x 3 median, its Gaussian blur): summaries over them.
    Summary psnr[3], ssim[3], error_reference[3], error_original[3];
    int identical[3] = {};  // pictures identical to the original, left out of psnr
};
extern const char* const kBaselineNames[3];  // Spanish, for the page
extern const char* const kBaselineKeys[3];   // for the CSV: reference, median3x3, gaussian
// Re-makes the references (each run's first iteration only) and scores them. What could
// not be made is named in `errors`.
std::vector<PictureBaselines> compute_baselines(const StudyData& data, const Analysis& analysis,
                                                std::vector<std::string>& errors);
