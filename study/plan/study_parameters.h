// The engine's parameters as the studies name them: the columns of plan.csv, of runs.csv
// and of the records (pop_size ... p_cross0..p_cross3 ... p_mut0, p_mut1 ...
// laplace_lambda, in the engine's argument order after the picture), their values as
// text, and a value set by name after its range is checked. The names, ranges and order
// are the engine's parameter table's (parameter_table.h).
#pragma once

#include <string>
#include <vector>

#include "parameters/config.h"

// The numeric parameters' names, in the engine's argument order.
const std::vector<std::string>& parameter_columns();

// The value of column `name` of `params`, as %.17g text (integers as integers).
// REQUIRES: `name` is one of parameter_columns().
std::string parameter_text(const Parameters& params, const std::string& name);

// Sets parameter `name` (one of parameter_columns()) to `value`, after checking its
// range. False with `error` (Spanish) saying why.
bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error);

// set_parameter for a run with `options`: under the full model, mode 2 of distortion_mode
// and compare_mode (the blur) is a value too; without it, 2 is refused with a message that
// says it asks for the full model.
bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error,
                   const RunOptions& options);
