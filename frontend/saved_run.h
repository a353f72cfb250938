// The saved state of an unfinished run in a folder, as the window sees it: the run's
// values, the iteration it reached and its limit. Read with the engine's own reader
// (engine/saved_state.h), so the window takes a state exactly when the engine would
// read it: the newest state, or the previous one beside it when the newest is damaged.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct SavedRunSummary {
    QStringList arguments;        // the run's 22 values, as the engine's command line gives them
    QStringList options;          // its options before the picture (run_option_texts)
    std::uint32_t iteration = 0;  // the last iteration the state holds
    std::uint32_t limit = 0;
};

struct ParameterInfo;

// The text a field shows for `value` of the parameter `info`: a whole number as one, a
// real as the shortest text that reads back as the same double.
QString ParameterValueText(const ParameterInfo& info, double value);

// The state `folder` (ending in "/") holds of an unfinished run; none when there is no
// state there or neither state can be read.
std::optional<SavedRunSummary> ReadSavedRun(const QString& folder);

// What the status line says of it: where the run stopped and that Ejecutar continues it.
QString SavedRunStatus(const SavedRunSummary& saved);
