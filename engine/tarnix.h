// The engine program: banner, configuration, initialisation and the run.
#pragma once

struct RunState;

// Runs the engine with its command line; returns the process's exit status: 0 after a
// complete run, 1 when a result file could not be written, -1 when the run could not
// start or ran out of memory.
int tarnix_main(int argc, const char* const* argv);

// Runs the generations of an initialised population to the end and settles the exit
// status: run_generations' own (0, or 1 for best.tif); 1, with a last message naming
// them, when result files could not be written; -1, with a message, when memory ran out
// during the run. For either kind of population (genetic.h, fast_population.h).
template <class P>
int run_to_end(P& population, RunState& run);
