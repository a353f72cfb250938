// The report's baselines; see report_baselines.h.
#include "reporting/report_baselines.h"

#include <cmath>
#include <optional>

#include "analysis/baselines.h"
#include "running/execute.h"
#include "analysis/reference_model.h"

// The index is the kind `k` used throughout: 0 the reference, 1 its median filter, 2 its Gaussian
// blur. Both arrays, `scores` in model_baselines and the arrays of PictureBaselines must keep this
// order.
const char* const kBaselineNames[3] = {"Referencia", "Mediana 3×3", "Gaussiana σ = 1"};
const char* const kBaselineKeys[3] = {"reference", "median3x3", "gaussian"};

namespace {

// The baselines of picture `p` over the references of the settings of model `model`;
// nothing when none could be made.
std::optional<PictureBaselines> model_baselines(const StudyData& data, const Analysis& analysis,
                                                int p, int model,
                                                std::vector<std::string>& errors) {
    PictureBaselines pb;
    pb.picture = p;
    pb.model = model;
    for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
        const Group& group = analysis.group(p, s);
        // A setting counts for this picture when it has planned runs or records there, the same
        // condition by which the summary table gives it a row.
        if (analysis.setting_models[s] == analysis.models[model] &&
            (group.planned > 0 || !group.records.empty())) {
            pb.settings.push_back(s);
        }
    }
    // values[measure][kind], the measures being PSNR, SSIM, error against the reference and error
    // against the original.
    std::vector<double> values[4][3];
    for (const StudyRecord& record : data.records) {
        // The limit is on references scored, not on records looked at, so a run whose reference
        // could not be made again does not use up one of the places.
        if (pb.references >= kBaselineRuns) {
            break;
        }
        if (record.status != "ok" || record.run.picture != analysis.pictures[p] ||
            reference_model(record.run.params) != analysis.models[model]) {
            continue;
        }
        // The reference is made before the first population: one iteration of one
        // candidate, with the run's seed, has the same reference as the whole run.
        PlannedRun first = record.run;
        first.params.max_iter = 1;
        first.params.pop_size = 1;
        const ExecutedRun made = execute_run_quietly(first);
        if (made.record.status != "ok" || made.original.empty()) {
            errors.push_back("no se pudo rehacer la referencia de la ejecución " + record.run.id +
                             ": " + made.record.reason);
            continue;
        }
        // Scored with the run's own compare_mode, so the errors are on the scale of the errors
        // that run reported.
        const Baselines b =
            score_baselines(made.original, made.reference, record.run.params.compare_mode);
        const BaselineScore* scores[3] = {&b.reference, &b.median, &b.gaussian};
        for (int k = 0; k < 3; ++k) {
            // An infinite PSNR would spoil the quartiles, so it is only counted. The other
            // measures stay finite and keep it: with 2 identical among 10 references, the PSNR
            // summarizes 8 values and the SSIM 10.
            if (std::isinf(scores[k]->psnr_original)) {
                ++pb.identical[k];
            } else {
                values[0][k].push_back(scores[k]->psnr_original);
            }
            values[1][k].push_back(scores[k]->ssim_original);
            values[2][k].push_back(scores[k]->error_reference);
            values[3][k].push_back(scores[k]->error_original);
        }
        ++pb.references;
    }
    // With nothing scored there is no entry at all, so `references` is at least 1 in whatever
    // compute_baselines returns.
    if (pb.references == 0) {
        return std::nullopt;
    }
    for (int k = 0; k < 3; ++k) {
        pb.psnr[k] = summarize(values[0][k]);
        pb.ssim[k] = summarize(values[1][k]);
        pb.error_reference[k] = summarize(values[2][k]);
        pb.error_original[k] = summarize(values[3][k]);
    }
    return pb;
}

}  // namespace

std::vector<PictureBaselines> compute_baselines(const StudyData& data, const Analysis& analysis,
                                                std::vector<std::string>& errors) {
    std::vector<PictureBaselines> out;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        for (int m = 0; m < static_cast<int>(analysis.models.size()); ++m) {
            if (auto baselines = model_baselines(data, analysis, p, m, errors)) {
                out.push_back(std::move(*baselines));
            }
        }
    }
    return out;
}
