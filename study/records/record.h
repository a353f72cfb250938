// The runs of a study: a planned run (what to run) and its record (what came of it).
//
// A study folder holds plan.csv (every planned run, in plan order), runs/ID.toml (one
// record per finished or failed run, each written whole under its final name) and
// runs/ID.dat (the run's best error so far against its cost). Records are plain text:
// numbers are written with %.17g, so a value read back is the value written.
//
// A run's cost is counted in fitness evaluations as well as iterations: every iteration
// evaluates the whole population, the first iteration the random first population, so
// after iteration i a run has made i x pop_size evaluations.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parameters/config.h"
#include "ga/operator_counts.h"
#include "text/table_columns.h"

struct PlannedRun {
    std::string id;            // 12 hex digits, stable for the same run of the same study
    std::string picture;       // as named in the study file
    std::string picture_path;  // the file, absolute
    std::string setting;  // the swept values, "pop_size=30 p_mut=0.05/0.05"; "base" without a sweep
    int replicate = 0;    // 1, 2, ...
    std::uint32_t seed = 0;
    Parameters params;
    RunOptions options;  // the engine's opt-in options; none by default
    // The SHA-256 of the picture's file when it was planned (64 hex digits); empty in a
    // plan or record of an earlier version.
    std::string picture_sha256;

    // The configuration the engine runs.
    Config config() const;
};

// The columns of a run's setting in plan.csv and runs.csv: every parameter, then, with
// `with_options`, every run option.
Columns<PlannedRun> setting_columns(bool with_options);

struct StudyRecord {
    PlannedRun run;
    std::string status;  // "ok" or "failed"
    std::string stop;    // "tolerance", "limit" or "failed"
    std::string reason;  // why a run failed; empty otherwise
    int exit_status = 0;
    std::uint32_t iterations = 0;
    std::uint64_t evaluations = 0;  // iterations x pop_size
    double best_error = 0;          // the best error of the last iteration: best.tif's
    // The lowest error any iteration reached: the trajectory's last value. Not a number
    // for a record written before it was kept and read without its trajectory.
    double best_error_ever = 0;
    double wall_s = 0;
    double cpu_s = 0;
    long long max_rss_kib = 0;  // peak resident memory of the run's process
    // As the run ended; the local search's count is kept in the record only for a run
    // that uses options.
    OperatorCounts counts;
    double psnr_original = 0, ssim_original = 0;
    double psnr_reference = 0, ssim_reference = 0;
    std::string version;
    std::string machine;  // the CPU's model and cores (provenance.h); empty if unknown
};

// The best error where it fell: (iteration, error), iterations increasing.
using Trajectory = std::vector<std::pair<std::uint32_t, double>>;

// The names of the record and trajectory of run `id` in study folder `dir`.
std::string record_path(const std::string& dir, const std::string& id);
std::string trajectory_path(const std::string& dir, const std::string& id);

// Whether run `id` of the study in `dir` is done: its record says "ok". A run without a
// record, or with a failed or unreadable one, is still to run.
bool run_is_done(const std::string& dir, const std::string& id);

// The lowest error the run reached: best_error_ever, or the last iteration's best_error
// for a record that does not have it.
inline double lowest_error(const StudyRecord& record) {
    return std::isnan(record.best_error_ever) ? record.best_error : record.best_error_ever;
}

// Writes the record atomically (a temporary file renamed over the name). False on failure.
bool write_record(const std::string& path, const StudyRecord& record);
// The record in `path`, or nothing with `error` saying why. A record written before
// `evaluations` and `best_error_ever` were kept reads with evaluations = iterations x
// pop_size and best_error_ever not a number.
std::optional<StudyRecord> read_record(const std::string& path, std::string& error);

// The fitness evaluations a run has made by the end of `iteration`.
inline std::uint64_t evaluations_at(std::uint32_t iteration, std::uint32_t pop_size) {
    return static_cast<std::uint64_t>(iteration) * pop_size;
}

// Three columns, "evaluations raw_y iteration": the evaluations made, the best error so
// far and the iteration, one point a line (the first two as IOHprofiler names them).
bool write_trajectory(const std::string& path, const Trajectory& points, std::uint32_t pop_size);
// The points of a trajectory, (iteration, error). Also reads the two columns
// "evaluations raw_y" of earlier versions, whose first column held the iteration.
std::optional<Trajectory> read_trajectory(const std::string& path, std::string& error);
