// A study's trajectories in the layout IOHanalyzer documents for its own data (the
// ".info" meta-data with the two-column raw data), so the folder DIR/ioh opens there as
// it is: each picture is a function (funcId = its place in the study, from 1), each
// setting an algorithm (algId = the setting), the dimension the picture's number of
// pixels, every run a block of its data file, running time in fitness evaluations and
// the value the best error so far (a minimisation).
//
//   ioh/ajuste-S/IOHprofiler_fP_i1.info              one per setting S and picture P
//   ioh/ajuste-S/data_fP/IOHprofiler_fP_DIMN_i1.dat  its runs, N the number of pixels
//
// The folder holds nothing else: IOHanalyzer takes other files (.csv, .txt) for data of
// other formats and refuses a folder that mixes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fixed_target.h"

// The runs of one setting on one picture.
struct IohDataSet {
    int function_id = 1;        // the picture's place in the study, from 1
    std::string function_name;  // the picture as the study names it
    std::uint64_t dimension = 0;
    std::string algorithm;           // the setting
    int algorithm_number = 1;        // the setting's place in the study, from 1: its folder
    std::vector<RunCost> runs;       // each with its trajectory
    std::vector<double> final_best;  // per run: its best error so far at its end
};

// The data file's name relative to the .info file: "data_f1/IOHprofiler_f1_DIM62500_i1.dat".
std::string ioh_data_name(const IohDataSet& set);
// The meta-data: its three lines (the experiment, a comment, the data file and per run
// "1:evaluations|best error so far").
std::string ioh_info_text(const IohDataSet& set);
// The raw data: per run a line "\"function evaluation\" \"best-so-far f(x)\"" and its
// points, ending with the run's last evaluation.
std::string ioh_data_text(const IohDataSet& set);

// Writes the data sets into `folder` (ioh/), each into ajuste-ALGORITHM_NUMBER. Files
// that could not be written are named in `errors`.
void write_ioh_folder(const std::string& folder, const std::vector<IohDataSet>& sets,
                      std::vector<std::string>& errors);
