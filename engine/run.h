// Run: one restoration run as one call, as the program and the studies make it: a
// configuration, a seed and the run's options (what it writes, who watches it) in, the
// run's exit status out. Whoever wants more of the run (its best error as it falls, its
// best picture) watches it through a RunWatcher. Below it stands the generation loop
// (genetic.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "image/gray_image.h"
#include "run_record.h"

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
};

// The options of a run.
struct RunOptions {
    // all: into the working directory, under the names of engine_file_names()
    // (output_files.h)
    RunFiles files = RunFiles::all;
    RunWatcher* watcher = nullptr;   // none: nobody watches
};

// Reads the picture, builds the reference and the first population from `seed`, and runs
// the generations to the end, logging through `log`. Returns the exit status of the
// program: 0 after a complete run, 1 when a result file could not be written, -1 when the
// run could not start or memory ran out (the reason is the log's last message).
int run_restoration(const Config& cfg, std::uint32_t seed, Log& log,
                    const RunOptions& options = {});

// Runs the generations of an initialised population to the end and settles the exit
// status: run_generations' own (0, or 1 for best.tif); 1, with a last message naming
// them, when result files could not be written; -1, with a message, when memory ran out
// during the run. For either kind of population (plain_population.h, fast_population.h).
template <class P>
int run_to_end(P& population, RunState& run);
