// Tarnix: the engine program, the top of the engine: banner, the folder's lock, the
// command line, the working directory checked, and the run (run.h).
#pragma once

// Runs the engine with its command line; returns the process's exit status: 0 after a
// complete run, 1 when a result file could not be written, -1 when the run could not
// start or ran out of memory.
int tarnix_main(int argc, const char* const* argv);

