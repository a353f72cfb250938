// A study's IOHanalyzer data sets; see ioh_data_sets.h.
#include "reporting/ioh_data_sets.h"

#include "image/image_file.h"

// Takes the pictures in the outer loop and the settings in the inner one, and adds a data set for
// each pair whose group has costs. The pixel count is read from disk when a picture's first such
// pair needs it, then kept for its other settings. The sets point into `data.trajectories`, so
// `data` must outlive them unchanged.
std::vector<IohDataSet> ioh_data_sets(const StudyData& data, const Analysis& analysis,
                                      std::vector<std::string>& errors) {
    std::vector<IohDataSet> sets;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        std::uint64_t pixels = 0;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            if (group.costs.empty()) {
                continue;
            }
            if (pixels == 0) {
                const std::string& path = group.finished.front()->run.picture_path;
                const ReadResult picture = read_image_file(path);
                if (picture.status != ReadStatus::ok) {
                    errors.push_back("no se pudo leer " + path +
                                     " para saber su número de píxeles: ioh/ no tiene sus datos");
                    // Leaves the settings loop only: the picture yields no sets and one error, and
                    // the next picture is still tried.
                    break;
                }
                pixels = static_cast<std::uint64_t>(picture.image.rows()) * picture.image.cols();
            }
            IohDataSet set;
            set.function_id = p + 1;
            set.function_name = analysis.pictures[p];
            set.dimension = pixels;
            set.algorithm = analysis.settings[s];
            set.algorithm_number = s + 1;
            for (const StudyRecord* record : group.finished) {
                auto found = data.trajectories.find(record->run.id);
                if (found != data.trajectories.end()) {
                    // Both lists grow together, so index r means the same run in each; a run
                    // without a stored trajectory enters neither.
                    set.runs.push_back(
                        {&found->second, record->run.params.pop_size, record->evaluations});
                    set.final_best.push_back(record->best_error_ever);
                }
            }
            sets.push_back(std::move(set));
        }
    }
    return sets;
}
