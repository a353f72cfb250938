// One run of a study, in this process: the engine's run with the planned configuration
// and seed, writing no files, measured against the original picture and the reference.
#pragma once

#include <string>

#include "image/gray_image.h"
#include "records/record.h"
#include "state/stop_signal.h"

struct ExecutedRun {
    StudyRecord record;     // max_rss_kib: this process's peak so far (RUSAGE_SELF)
    Trajectory trajectory;  // thinned to at most about 1,000 points, the last one kept
    GrayImage best;         // band 0 of the best candidate of the last iteration
    GrayImage original;     // band 0 of the picture as read
    GrayImage reference;    // band 0 of the reference the candidates were judged against
    // Stopped when asked, with its state saved: nothing else above is meaningful.
    bool stopped = false;
    std::string continued;      // where it went on from its saved state; empty: from the start
    std::string state_refused;  // why a saved state found was not taken; empty: none was
};

// Where a run saves its state, and who asks it to stop. Without a state path the run
// saves nothing and nothing stops it.
struct ExecuteOptions {
    std::string state_path;  // also the state it goes on from, when there is a good one
    const StopFlag* stop = nullptr;
    // Hold back what the engine says on the error output until its first generation is
    // evaluated, and pass on only what is not its chatter ("Image is cast into float",
    // said as it makes the reference). Later messages, a crash's among them, go out as
    // they are written.
    bool quiet_start = false;
};

// Runs `run` to its end, or from its saved state when there is a good one. A run the
// engine refuses (a picture it cannot read, too little memory) comes back with status
// "failed" and the engine's last message as its reason; a run asked to stop comes back
// stopped, its state saved, every few minutes of run time and then.
ExecutedRun execute_run(const PlannedRun& run, const ExecuteOptions& options = {});

// execute_run for the report (the pictures and baselines it makes again): what the
// engine says on the error output meanwhile is held back, and only what is not its
// chatter ("Image is cast into float") is passed on, after the run.
ExecutedRun execute_run_quietly(const PlannedRun& run);

// The program's version, as records carry it.
const char* study_version();
