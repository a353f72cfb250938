// Reading a study folder; see study_data.h.
#include "records/study_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analysis/fixed_target.h"
#include "plan/plan.h"

// The plan decides what is looked for: a record whose id is not in it is never opened. Only an
// unreadable plan ends the load; other trouble goes to `problems` and reading continues.
std::optional<StudyData> load_study_folder(const std::string& dir, std::string& error) {
    std::optional<std::vector<PlannedRun>> plan = read_plan(dir, error);
    if (!plan) {
        return std::nullopt;
    }
    StudyData data;
    data.dir = dir;
    data.plan = std::move(*plan);
    std::string why_targets;
    data.targets = read_targets(dir, why_targets);
    if (!why_targets.empty()) {
        data.problems.push_back(why_targets);
    }
    for (const PlannedRun& run : data.plan) {
        const std::string path = record_path(dir, run.id);
        // With an error code, exists() reports trouble without throwing. A run without a record is
        // simply still to run, so it is not a problem to list.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            continue;
        }
        std::string why;
        std::optional<StudyRecord> record = read_record(path, why);
        if (!record) {
            data.problems.push_back(path + ": " + why);
            continue;
        }
        // The hashes are compared only when both sides have one, so a plan or record without a
        // hash is still accepted.
        if (!record->run.picture_sha256.empty() && !run.picture_sha256.empty() &&
            record->run.picture_sha256 != run.picture_sha256) {
            data.problems.push_back(path + ": es de otra imagen que la del plan ('" + run.picture +
                                    "' con otro SHA-256); no se cuenta");
            continue;
        }
        struct stat status = {};
        if (stat(path.c_str(), &status) == 0) {
            const long long written = status.st_mtime;
            // 0 stands for "none yet" and has to be replaced outright: the minimum of 0 and a real
            // time would stay 0.
            data.first_written =
                data.first_written == 0 ? written : std::min(data.first_written, written);
            data.last_written = std::max(data.last_written, written);
        }
        const std::string trajectory_file = trajectory_path(dir, run.id);
        // A missing or unreadable trajectory does not cost the run its record, which is kept below
        // either way.
        if (std::filesystem::exists(trajectory_file, ec)) {
            std::optional<Trajectory> trajectory = read_trajectory(trajectory_file, why);
            if (trajectory) {
                // A record of an earlier version: its lowest error is the trajectory's
                // last value.
                if (std::isnan(record->best_error_ever) && !trajectory->empty()) {
                    record->best_error_ever = trajectory->back().second;
                }
                data.trajectories[run.id] = std::move(*trajectory);
            } else {
                data.problems.push_back(trajectory_file + ": " + why);
            }
        }
        data.records.push_back(std::move(*record));
    }
    return data;
}

// The number in front keeps names apart when stems coincide: "a/moon.jpg" at index 0 and
// "b/moon.png" at index 1 give "1-moon" and "2-moon". Replacement goes byte by byte, so a letter
// of two bytes in UTF-8 becomes "__".
std::string picture_slug(int index, const std::string& picture) {
    std::string stem = std::filesystem::path(picture).stem().string();
    std::string slug = std::to_string(index + 1) + "-";
    for (char ch : stem) {
        const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        slug += kept ? ch : '_';
    }
    return slug;
}
