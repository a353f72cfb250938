// The saved state of an unfinished run as the window sees it; see saved_run.h.
#include "saved_run.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

#include "folder/output_files.h"
#include "parameters/parameter_table.h"
#include "parameters/run_options.h"
#include "run_status.h"
#include "state/saved_state.h"

QString ParameterValueText(const ParameterInfo& info, double value) {
    if (info.type == ParameterType::real) {
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    }
    // Goes through long long because an iteration limit can reach 4294967295, more than a 32-bit
    // int holds.
    return QString::number(static_cast<long long>(value));
}

// Tries the newest state first and then the previous one; the first that reads without a problem
// supplies the whole summary, so values of the two never mix.
std::optional<SavedRunSummary> ReadSavedRun(const QString& folder) {
    // The state names are joined on directly, which is why `folder` has to end in "/".
    const std::string folder_name = QFile::encodeName(folder).toStdString();
    for (const std::string& path : {folder_name + kStateName, folder_name + kPreviousStateName}) {
        SavedRun run;
        std::uint32_t version = 0;
        if (read_saved_run(path, run, version) != StateProblem::none) {
            continue;
        }
        SavedRunSummary summary;
        // Table order is the order of the command line. An entry without a getter is the picture,
        // whose name is text and not a number.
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
        summary.run_time_ms = run.elapsed * 1000;
        // The time of the file that was really read, which may be the previous state's.
        summary.saved_at_ms = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path)))
                                  .lastModified()
                                  .toMSecsSinceEpoch();
        return summary;
    }
    return std::nullopt;
}

// Builds the progress of a run that stopped with its state saved, so the wording comes from
// StoppedStatus and matches the one shown after "Detener".
QString SavedRunStatus(const SavedRunSummary& saved) {
    LogProgress stopped;
    stopped.state_saved = true;
    stopped.saved_iteration = saved.iteration;
    return StoppedStatus(stopped, saved.limit);
}

// Looks at existence only: a damaged state still counts as a run, though ReadSavedRun returns
// nothing for it.
bool HoldsEngineRun(const QString& folder) {
    for (const char* name : {kStateName, kPreviousStateName, kRecordName}) {
        if (QFileInfo::exists(folder + QLatin1String(name))) {
            return true;
        }
    }
    return false;
}

// With 60000 ms used, a state saved at 1000000, now 1010000 and an age of 30000, the engine
// started at 980000. The save came later, so 10000 is added, giving 70000. A negative age counts
// as 0.
long long ContinuedRunTimeMs(const SavedRunSummary& saved, long long age_ms, long long now_ms) {
    const long long started_ms = now_ms - std::max(0LL, age_ms);
    return saved.run_time_ms + now_ms - std::max<long long>(started_ms, saved.saved_at_ms);
}
