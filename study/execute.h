// One run of a study, in this process: the engine's run with the planned configuration
// and seed, writing no files, measured against the original picture and the reference.
#pragma once

#include <string>

#include "image/gray_image.h"
#include "record.h"

struct ExecutedRun {
    StudyRecord record;      // max_rss_kib: this process's peak so far (RUSAGE_SELF)
    Trajectory trajectory;   // thinned to at most about 1,000 points, the last one kept
    GrayImage best;          // band 0 of the best candidate of the last iteration
    GrayImage original;      // band 0 of the picture as read
    GrayImage reference;     // band 0 of the reference the candidates were judged against
};

// Runs `run` to its end. A run the engine refuses (a picture it cannot read, too little
// memory) comes back with status "failed" and the engine's last message as its reason.
ExecutedRun execute_run(const PlannedRun& run);

// The program's version, as records carry it.
const char* study_version();
