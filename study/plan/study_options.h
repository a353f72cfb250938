// The engine's opt-in run options (run_options.h) as the studies name them: the keys of a
// study file and of a record (modelo_completo, restriccion, inicio, p_busqueda_local), the
// columns of a plan and of runs.csv, and the words of a setting's label. A run that uses
// none of them is described exactly as before they existed: no key, no column.
#pragma once

#include <string>
#include <vector>

#include "parameters/run_options.h"

// The four names, in this order: modelo_completo, restriccion, inicio, p_busqueda_local.
const std::vector<std::string>& option_columns();

// True when `name` is one of option_columns().
bool is_option_name(const std::string& name);

// The value of option `name` as plain text: "true"/"false", the word of the restriction
// or of the start, the probability as the shortest text that reads back as itself.
// REQUIRES: is_option_name(name).
std::string option_text(const RunOptions& options, const std::string& name);

// Sets option `name` from its plain text (as option_text writes it). False with `error`
// (Spanish) saying what the option takes.
bool set_option_text(RunOptions& options, const std::string& name, const std::string& text,
                     std::string& error);

// The options that differ from their defaults, as (name, TOML value) pairs in the order
// of option_columns(): `modelo_completo = true`, `restriccion = "variacion-total"` ...
std::vector<std::pair<std::string, std::string>> option_fields(const RunOptions& options);

// What option `name` takes, in Spanish, for a refusal: "true o false", ...
std::string option_expected(const std::string& name);

// The blur (mode 2 of distortion_mode and compare_mode) is a choice only under the full
// model: true for those two names.
bool is_blur_mode_name(const std::string& name);
