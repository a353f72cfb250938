// Run: one restoration run as one call, as the program and the studies make it: a
// configuration, a seed and the run's options (what it writes, who watches it, where it
// saves its state and whether it goes on from one) in, the run's exit status out. Whoever wants
// more of the run (its best error as it falls, its best picture) watches it through a RunWatcher.
// Below it stands the generation loop (genetic.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "parameters/config.h"
#include "image/gray_image.h"
#include "folder/output_files.h"
#include "state/run_record.h"
#include "state/state_saving.h"

class Log;
struct RunState;

// What a run writes into its working directory: every file of the program, or none
// (a study keeps records of its own).
enum class RunFiles { all, none };

// Who watches a run from outside the loop, told of each evaluation pass and of the end.
class RunWatcher {
  public:
    virtual ~RunWatcher() = default;
    // After every evaluation pass: its iteration and the best fitness in it.
    virtual void evaluated(std::uint32_t iteration, double best_fitness) = 0;
    // Once, when a stopping rule has ended the run, before anything is written or
    // released: the run, its best picture, the input (its frame set to 255) and the
    // reference.
    virtual void finished(const RunView& view, const GrayImage& best, const GrayImage& orig,
                          const GrayImage& torig) = 0;
    // What the watcher has gathered of the run so far, in bytes of its own, for the
    // run's saved state to carry; and that taken back when the run goes on from the
    // state, before its first pass (false refuses the state). A run stopped and
    // continued then tells its watcher what the same run uninterrupted would have. By
    // default a watcher keeps nothing.
    virtual std::string saved_view() const { return {}; }
    virtual bool restore_view(const std::string& view) { return view.empty(); }
};

// What a run writes, who watches it, where it saves its state and whether it goes on from
// one (the opt-in options of the model and the search are the configuration's, run_options.h).
struct RunSetup {
    // all: into the working directory, under the names of engine_file_names()
    // (output_files.h)
    RunFiles files = RunFiles::all;
    RunWatcher* watcher = nullptr;  // none: nobody watches
    // The run's saved state (state_saving.h): its file, the previous state beside it
    // (empty: the run saves none); the seconds of run time between states besides
    // those after the snapshots; the flag that asks the run to stop with its state
    // saved (none: nobody asks).
    std::string state_path;
    long long save_every = kDefaultSaveSeconds;
    const StopFlag* stop = nullptr;
    // Go on from this state (from load_run_state, ok()) instead of starting: the
    // configuration and the seed are the state's then. None: a new run, which first
    // removes any state at state_path.
    const LoadedState* resume = nullptr;
    // The record of the run's result files (output_files.h, owned by run_start.h), told of
    // every file as it takes its name; none: nobody keeps account.
    OutputRecord* record = nullptr;
    // The clock in whole seconds; none: the wall clock. Tests put one of their own here.
    std::time_t (*clock)() = nullptr;
};

// Reads the picture, builds the reference and the first population from `seed`, and runs
// the generations to the end, logging through `log`. Returns the exit status of the
// program: 0 after a complete run, 1 when a result file could not be written, -1 when the
// run could not start or memory ran out (the reason is the log's last message),
// kStoppedStatus when it stopped as asked with its state saved.
//
// Going on from a saved state (options.resume), the run reads the picture again (no
// message but for a failure), takes the log back to where the state was taken, logs
// continued_line() and goes on as the same run would have: the same draws, pictures,
// files, counts and log lines (but for the times), and times that count the whole run.
int run_restoration(const Config& cfg, std::uint32_t seed, Log& log, const RunSetup& options = {});

// run_restoration with the population of one's choice, Population (plain_population.h)
// or FastPopulation (fast_population.h): the program runs the fast one, and the tests hold
// it to the plain one.
template <class P>
int run_restoration_with(const Config& cfg, std::uint32_t seed, Log& log,
                         const RunSetup& options = {});

// The saved state's file of the program, in its working directory; the previous state
// is beside it (previous_state_path).
inline constexpr const char* kStateFile = kStateName;

// Runs the generations of an initialised population to the end and settles the exit
// status: run_generations' own (0, or 1 for best.tif); 1, with a last message naming
// them, when result files could not be written; -1, with a message, when memory ran out
// during the run. For either kind of population (plain_population.h, fast_population.h).
template <class P>
int run_to_end(P& population, RunState& run);
