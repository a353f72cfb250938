// The engine's 22 parameters in one table: for each, the name the studies and the
// records use, the Spanish label the window shows, its type, the engine's default, the
// range a study and the window accept, and its place on tarnix's command line. The
// command line (config.cpp), the study file and plan, the replay's command line and the
// window's fields all read this table; a new parameter is a row here and the field of
// `Parameters` the engine reads. tarnix's command line is read into a Config here too.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "parameters/config.h"

enum class ParameterType {
    text,     // the picture's file name
    count,    // unsigned 32-bit integer; the engine wraps a negative text as atoi does
    integer,  // int
    real,     // double
};

struct ParameterInfo {
    const char* name;   // pop_size, p_cross0 ... as studies, plans and records name it
    const char* label;  // Spanish, as the window names the field
    ParameterType type;
    double default_value;  // the engine's, when its argument count is wrong
    double min;            // the accepted range, both ends included
    double max;
    int position;            // argv[position] of tarnix: 1 .. kEngineArguments
    const char* field_text;  // the window's field at start (a list: its index)
    // A choice the window offers as a drop-down list: how many values, 0 .. choices - 1,
    // the engine tells apart. It covers the range when the range is a few values; the
    // blur's mode 2 of distortion_mode and compare_mode lies past the range, which is a
    // study's without the full model (--modelo-completo), and an open range (a value the
    // engine carries) offers the values it acts on. 0 for a value typed into an edit.
    int choices;
    // The value in `Parameters`; null for the picture, which lives in `Config`.
    double (*get)(const Parameters& p);
    void (*set)(Parameters& p, double value);
};

// The number of arguments tarnix takes after its own path.
inline constexpr int kEngineArguments = 22;

// Every parameter, in the order of tarnix's command line (position 1 first).
std::span<const ParameterInfo> parameter_table();

// The numeric parameters (all but the picture), in the same order: the columns of a
// plan and of runs.csv.
std::span<const ParameterInfo> numeric_parameters();

// The row named `name`, or null.
const ParameterInfo* find_parameter(const std::string& name);

// The row at argv[`position`]. REQUIRES: 1 <= position <= kEngineArguments.
const ParameterInfo& parameter_at(int position);

// True when `value` is a value of `info`: finite for a real, whole for an integer, and
// within [min, max].
bool parameter_accepts(const ParameterInfo& info, double value);

// The value of `info` in `params` as text: integers as integers, reals as %.17g, so
// that reading it back gives the same double. REQUIRES: info.get.
std::string parameter_text(const Parameters& params, const ParameterInfo& info);

// Sets `info` in `params` to `value`, converted as its type is kept (a count wraps as
// an unsigned 32-bit value, an integer truncates). REQUIRES: info.set.
void set_parameter_value(Parameters& params, const ParameterInfo& info, double value);

// tarnix's 22 arguments for `cfg`, in order: the picture's name, then every value as
// parameter_text writes it.
std::vector<std::string> engine_argument_texts(const Config& cfg);

// The longest image name the engine takes.
constexpr std::size_t kMaxImageFileLength = 1023;

enum class ArgumentsStatus {
    complete,       // all 22 positions came from the command line
    wrong_count,    // the defaults apply
    name_too_long,  // position 1 exceeds kMaxImageFileLength: the run must not start
    bad_number,     // a numeric position is not wholly a number of its kind: no run
};

// Fills `cfg` from argv (argc counts the program's own name). Positions 2 to 22 must be
// wholly numbers of their kind (is_whole_number, is_real_number); the first one that is
// not makes the status bad_number, and `error`, when given, gets the Spanish message
// that names it. The decimal point is "." whatever the process's locale.
ArgumentsStatus parse_arguments(int argc, const char* const* argv, Config& cfg,
                                std::string* error = nullptr);
