// RunStart: how a run begins in the working directory, one way for the three kinds of
// start: a new run from the command line, a run continued from its saved state
// (--continuar), and a study's replay of one planned run.
//
// In this order, whatever the kind: lock() takes the folder's lock (one engine per
// folder); the caller then reads what it runs (the arguments, the saved state, the
// plan) and calls open() with the picture, which checks that no file of the user's
// would be replaced, keeps the record of the results from then on (output_files.h) and
// hands it to the log, checks that a file can be made here at all, and clears what runs
// killed while writing left. The start owns the lock and the record for as long as it
// lives: the run gets the record through RunSetup::record (run.h), and its files are
// listed as they take their names.
//
// Nothing here prints: each step that refuses the run returns the Error that says why,
// in the words of the program that starts it, and leaves the folder as it was.
#pragma once

#include <optional>
#include <string>

#include "error.h"
#include "folder/folder_lock.h"
#include "folder/output_files.h"

class Log;

enum class RunStartKind {
    new_run,    // tarnix with its arguments
    continued,  // tarnix --continuar: the run whose state the folder holds
    replay,     // tarnix-study replay: a planned run again, in a folder of its own
};

class RunStart {
  public:
    // REQUIRES: the working directory is the run's folder. `log` is the run's, and is
    // handed the record by open(); it must outlive this start's record. `shown_folder`:
    // the folder as a replay's messages name it.
    RunStart(RunStartKind kind, Log& log, std::string shown_folder = ".");
    RunStart(const RunStart&) = delete;
    RunStart& operator=(const RunStart&) = delete;

    // Takes the folder's lock, held until this start ends. Error: another engine holds
    // it (for a replay, the message is the study program's, without its prefix).
    Expected<void> lock();

    // The checks of the folder for a run of `picture`, the record, the sweep, as said
    // above. Errors are complete lines ("\n"-ended). REQUIRES: lock() succeeded.
    Expected<void> open(const std::string& picture);

    // The record of the run's files; null until open() has kept one.
    OutputRecord* record() { return record_ ? &*record_ : nullptr; }

  private:
    RunStartKind kind_;
    Log& log_;
    std::string shown_folder_;
    FolderLock lock_;
    // After the lock: the record is written a last time before the lock goes.
    std::optional<OutputRecord> record_;
};
