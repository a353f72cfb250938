// What the study's commands share: the one way a command says what went wrong, the plan
// of a study folder (or of a study file, planned as needed), and the options several
// commands take.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "records/record.h"

// "tarnix-study: MESSAGE" on the error output.
void say_error(const std::string& message);

// The plan of study folder `dir`, or nothing after saying why.
std::optional<std::vector<PlannedRun>> load_plan(const std::string& dir);

// The plan of `target`: a study file, planned or brought up to date in `out` (beside the
// file when `out` is empty), or the folder of a planned study. `dir` becomes the study
// folder. Nothing after saying why.
std::optional<std::vector<PlannedRun>> load_or_make_plan(const std::string& target,
                                                         const std::string& out, std::string& dir,
                                                         bool accept_changed = false);

// Whether every picture of `plan` is still the file it was planned with (its SHA-256);
// says which is not.
bool pictures_unchanged(const std::vector<PlannedRun>& plan);

// Run `id` of the plan in `dir`, or the Error that says why there is none (for
// say_error).
Expected<PlannedRun> find_planned_run(const std::string& dir, const std::string& id);

// DIR: the folder of a planned study, required.
CLI::Option* add_study_dir(CLI::App& command, std::string& dir);

// --keep-best: every run also keeps its best picture as runs/ID.png.
CLI::Option* add_keep_best(CLI::App& command, bool& keep_best);
