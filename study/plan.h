// A study file and its plan: the runs it asks for, each with a stable id and its seed.
//
// The study file is TOML: `pictures` (paths relative to the file), `replicates`, `seed`,
// `targets` (errors for the report's fixed-target view),
// a `base` table of parameter values by their names and a `sweep` table of lists whose
// values are combined as a grid. The plan lists every run of the grid, for every
// picture and replicate. A run's id depends only on what the run is (picture, every
// parameter, replicate), and its seed on the study seed and the id, so planning the
// same file again gives the same ids and seeds, and more replicates or values add runs
// without changing the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"

// What a study file asks for.
struct Study {
    std::vector<std::string> pictures;       // as named in the file
    std::vector<std::string> picture_paths;  // absolute
    int replicates = 1;
    std::uint64_t seed = 0;
    std::vector<double> targets;   // errors for the fixed-target view; none: automatic
    std::vector<PlannedRun> runs;  // the whole grid, in the file's order
};

// Reads and checks a study file: a syntax error, an unknown name, a value out of range
// or a missing picture is refused with a message (Spanish, with the line and column
// where there is one).
std::optional<Study> read_study(const std::string& path, std::string& error);

// The folder of a study file's plan and records unless one is given: beside the file,
// named after it ("mutation.toml" -> "mutation").
std::string default_study_dir(const std::string& study_path);

// The plan kept in `dir` (plan.csv), in plan order.
std::optional<std::vector<PlannedRun>> read_plan(const std::string& dir, std::string& error);

// Brings the plan in `dir` up to date with `study`: runs already planned keep their
// place, id and seed; new runs are appended. Writes plan.csv atomically.
std::optional<std::vector<PlannedRun>> update_plan(const std::string& dir, const Study& study,
                                                   std::string& error);

// The parameter names of the study file and of runs.csv, in the engine's argument order
// after the picture: pop_size ... p_cross0..p_cross3 ... p_mut0, p_mut1 ... laplace_lambda.
const std::vector<std::string>& parameter_columns();
// The value of column `name` of `params`, as %.17g text (integers as integers).
// REQUIRES: `name` is one of parameter_columns().
std::string parameter_text(const Parameters& params, const std::string& name);

// Sets parameter `name` (a study file name: pop_size, p_cross0 ... as parameter_columns()
// lists them) to `value`, after checking its range. False with `error` (Spanish) saying why.
bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error);
