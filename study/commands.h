// The sub-commands of tarnix-study. Each module adds its own to the program's command
// line; a command's callback leaves the program's exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

// plan, run, run-one, replay
void add_run_commands(CLI::App& app, int& status);
// report
void add_report_command(CLI::App& app, int& status);
// jobs, slurm, evaluate
void add_cluster_commands(CLI::App& app, int& status);
