// A study file: what a study asks for, read from TOML and checked.
//
// `pictures` (paths relative to the file), `replicates`, `seed`, `targets` (errors for
// the report's fixed-target view), a `base` table of parameter values by their names and
// a `sweep` table of lists whose values are combined as a grid, the first axis of the
// file slowest. Every run of the grid, for every
// picture and replicate, with its id and seed (run_ids.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

// The most runs a study may plan: a larger grid is refused before it is made.
constexpr long kMaxPlannedRuns = 100000;

// What a study file asks for.
struct Study {
    std::vector<std::string> pictures;        // as named in the file
    std::vector<std::string> picture_paths;   // absolute
    std::vector<std::string> picture_sha256;  // of each picture's file (provenance.h)
    int replicates = 1;
    std::uint64_t seed = 0;
    std::vector<double> targets;   // errors for the fixed-target view; none: automatic
    std::vector<PlannedRun> runs;  // the whole grid, in the file's order
};

// Reads and checks a study file: a syntax error, an unknown name, a value out of range,
// a grid of more than kMaxPlannedRuns runs, a picture that is missing, not a file, not
// wholly readable or named twice (under one name or two) is refused with a message
// (Spanish, with the line and column where there is one).
std::optional<Study> read_study(const std::string& path, std::string& error);

// The folder of a study file's plan and records unless one is given: beside the file,
// named after it ("mutation.toml" -> "mutation").
std::string default_study_dir(const std::string& study_path);
