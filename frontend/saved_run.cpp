// The saved state of an unfinished run as the window sees it; see saved_run.h.
#include "saved_run.h"

#include <QFile>
#include <QLocale>

#include "output_files.h"
#include "parameter_table.h"
#include "run_options.h"
#include "run_status.h"
#include "saved_state.h"

QString ParameterValueText(const ParameterInfo& info, double value) {
    if (info.type == ParameterType::real) {
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(static_cast<long long>(value));
}

std::optional<SavedRunSummary> ReadSavedRun(const QString& folder) {
    const std::string folder_name = QFile::encodeName(folder).toStdString();
    for (const std::string& path : {folder_name + kStateName, folder_name + kPreviousStateName}) {
        SavedRun run;
        std::uint32_t version = 0;
        if (read_saved_run(path, run, version) != StateProblem::none) {
            continue;
        }
        SavedRunSummary summary;
        for (const ParameterInfo& info : parameter_table()) {
            // The shortest text that reads back as the same number.
            summary.arguments.append(info.get == nullptr
                                         ? QString::fromLocal8Bit(run.config.image_file)
                                         : ParameterValueText(info, info.get(run.config)));
        }
        for (const std::string& text : run_option_texts(run.config.options)) {
            summary.options.append(QString::fromStdString(text));
        }
        summary.iteration = run.iteration;
        summary.limit = run.config.max_iter;
        return summary;
    }
    return std::nullopt;
}

QString SavedRunStatus(const SavedRunSummary& saved) {
    LogProgress stopped;
    stopped.state_saved = true;
    stopped.saved_iteration = saved.iteration;
    return StoppedStatus(stopped, saved.limit);
}
