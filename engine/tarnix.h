// The engine program: banner, configuration, initialisation and the run.
#pragma once

// Runs the engine with its command line; returns the process's exit status.
int tarnix_main(int argc, const char* const* argv);
