// Runs the pending runs of a planned study on this machine, one process
// (`tarnix-study run-one`) per run, a fixed number at a time.
//
// A run that crashes, runs out of memory or is killed loses only itself: its process
// ends, and it is recorded as failed with the reason. Interrupted (Ctrl-C, SIGTERM,
// SIGHUP, SIGUSR1: a scheduler's warning), the pool stops its runs and records nothing
// for them; the same command run again does what is missing: runs whose record says
// "ok" are kept, failed and interrupted ones run again.
//
// Several pools, and run-one processes, may work on one folder at once, on one machine
// or several: each run is claimed by the process that runs it (run_claim.h); a pool
// skips runs others hold and looks at them again until their records appear, or takes
// them over when their holders die.
#pragma once

#include <string>
#include <vector>

#include "records/record.h"

// Part `index` of `count` of a plan: the runs k (0-based, in plan order) with
// k % count == index - 1. The same split on every machine.
struct Shard {
    unsigned index = 1;
    unsigned count = 1;
};

struct PoolOptions {
    unsigned jobs = 1;
    bool keep_best = false;
    Shard shard;
};

// Runs what is not done of `plan` (in study folder `dir`, absolute). Prints progress on
// standard error: a line kept up to date on a terminal, one line a tenth otherwise.
// Returns 0 when every run of the part is done, 1 when some failed, 130 when interrupted.
int run_pool(const std::string& dir, const std::vector<PlannedRun>& plan,
             const PoolOptions& options);
