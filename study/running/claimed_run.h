// One planned run done by one runner: `run-one` claims the run (run_claim.h) before it
// runs it, waits while another process holds it, takes it over when that process has
// died, and never runs a run another runner has finished meanwhile.
#pragma once

#include <string>

#include "records/record.h"
#include "running/run_claim.h"

// Exit statuses of `run-one` besides 0 (done), 1 (failed, recorded), 2 (bad command)
// and 3 (the record could not be written).
constexpr int kRunBusy = 75;      // held by another process, and not waited for
constexpr int kRunStopped = 130;  // asked to stop (SIGTERM, SIGINT, SIGUSR1): state saved

// The saved state of run `id` of study folder `dir`, beside its record: written every few
// minutes of the run and when it is asked to stop, taken up by whoever runs it next.
std::string saved_state_path(const std::string& dir, const std::string& id);

struct ClaimedRunOptions {
    bool keep_best = false;
    // Wait while another process holds the run; otherwise end at once with kRunBusy.
    bool wait = true;
    // The record's identity (record_identity()) when the caller chose to run it; empty:
    // as it is on entry. A record that changes from it was written by another runner.
    std::string record_seen;
    // The token of a claim the caller saw abandoned, to be taken over.
    std::string stale_token;
    ClaimTiming timing;
};

// Does run `run` of study folder `dir` unless it is done: returns run-one's exit status,
// after saying on the console what happened.
int run_claimed(const std::string& dir, const PlannedRun& run, const ClaimedRunOptions& options);
