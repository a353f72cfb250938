// What a study folder holds: its plan, and the records and trajectories found for it;
// and the names the report gives each picture's files.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

// What a study folder holds: the plan and the records and trajectories found for it.
struct StudyData {
    std::string dir;
    std::vector<PlannedRun> plan;                    // plan order
    std::vector<StudyRecord> records;                // plan order, the runs that have one
    std::map<std::string, Trajectory> trajectories;  // by run id, those that could be read
    std::vector<std::string> problems;  // files that exist but could not be read (Spanish)
    // The targets the study file named (targets.txt of the folder, written by `plan`);
    // empty: each picture's own, spaced between its runs' worst and best errors.
    std::vector<double> targets;
    // When the first and the last of the records read were written (their files' times,
    // seconds since 1970); 0 without records.
    long long first_written = 0, last_written = 0;
};

// Reads plan.csv and every record and trajectory of `dir`. A record that cannot be read,
// or that is of another picture than the plan's (its SHA-256 differs), counts as missing
// and is named in `problems`. Nothing when there is no readable plan.
std::optional<StudyData> load_study_folder(const std::string& dir, std::string& error);

// A name for files of picture `index` (0-based) named `picture`: "2-moon" for
// "fotos/moon.jpg" at index 1; letters, digits, "-" and "_" only.
std::string picture_slug(int index, const std::string& picture);
