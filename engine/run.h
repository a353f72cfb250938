// One restoration run, as the program and the studies make it: a configuration, a seed
// and what to write in, the run's exit status out. Whoever wants more of the run (its
// best error as it falls, its best picture) watches it through a RunWatcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "genetic.h"

struct RunOptions {
    RunFiles files = RunFiles::all;  // all: into the working directory, under fixed names
    RunWatcher* watcher = nullptr;
};

// Reads the picture, builds the reference and the first population from `seed`, and runs
// the generations to the end, logging through `log`. Returns the exit status of the
// program: 0 after a complete run, 1 when a result file could not be written, -1 when the
// run could not start or memory ran out (the reason is the log's last message).
int run_restoration(const Config& cfg, std::uint32_t seed, Log& log,
                    const RunOptions& options = {});

// Every file a run writes into its working directory (RunFiles::all), by name.
std::vector<std::string> engine_file_names();

// Runs the generations of an initialised population to the end and settles the exit
// status: run_generations' own (0, or 1 for best.tif); 1, with a last message naming
// them, when result files could not be written; -1, with a message, when memory ran out
// during the run. For either kind of population (plain_population.h, fast_population.h).
template <class P>
int run_to_end(P& population, RunState& run);
