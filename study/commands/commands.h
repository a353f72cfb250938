// The sub-commands of tarnix-study, one file each in this folder. Each adds itself to
// the program's command line; its callback leaves the program's exit status in `status`.
#pragma once

#include <CLI/CLI.hpp>

void add_plan_command(CLI::App& app, int& status);
void add_run_command(CLI::App& app, int& status);
void add_run_one_command(CLI::App& app, int& status);
void add_replay_command(CLI::App& app, int& status);
void add_report_command(CLI::App& app, int& status);
void add_jobs_command(CLI::App& app, int& status);
void add_slurm_command(CLI::App& app, int& status);
void add_evaluate_command(CLI::App& app, int& status);
