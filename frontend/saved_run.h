// The saved state of an unfinished run in a folder, as the window sees it: the run's
// values, the iteration it reached and its limit. Read with the engine's own reader
// (engine/state/saved_state.h), so the window takes a state exactly when the engine would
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
    // The run time the run had used when the state was saved, and when that was (the
    // state file's time, in milliseconds since the epoch).
    std::int64_t run_time_ms = 0;
    std::int64_t saved_at_ms = 0;
};

struct ParameterInfo;

// The text a field shows for `value` of the parameter `info`: a whole number as one, a
// real as the shortest text that reads back as the same double, written as the fields
// write numbers, with a decimal point and without an exponent ("0.0005", not "5e-04").
QString ParameterValueText(const ParameterInfo& info, double value);

// The state `folder` (ending in "/") holds of an unfinished run; none when there is no
// state there or neither state can be read.
std::optional<SavedRunSummary> ReadSavedRun(const QString& folder);

// What the status line says of it: where the run stopped and that Ejecutar continues it.
QString SavedRunStatus(const SavedRunSummary& saved);

// Whether `folder` holds a run of the engine's: a saved state or the engine's record of
// its files. A page of the user's alone is none.
bool HoldsEngineRun(const QString& folder);

// The whole run time of a run continued from `saved`, whose engine has run `age_ms` at
// `now_ms` (milliseconds since the epoch): the time the state had used, and the engine's
// time since it started or since the state was saved, whichever came later (a state
// saved by the engine itself already counts the time before it).
long long ContinuedRunTimeMs(const SavedRunSummary& saved, long long age_ms, long long now_ms);
