// The engine program: banner, configuration, initialisation and the run.
#pragma once

#include "run.h"

// Runs the engine with its command line; returns the process's exit status: 0 after a
// complete run, 1 when a result file could not be written, -1 when the run could not
// start or ran out of memory.
int tarnix_main(int argc, const char* const* argv);

