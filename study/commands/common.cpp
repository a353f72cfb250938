// The pieces every study command uses; see common.h.
#include "commands/common.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "plan/plan.h"
#include "records/provenance.h"
#include "plan/study_file.h"

namespace fs = std::filesystem;

void say_error(const std::string& message) {
    // The message is passed as an argument of %s, so a percent sign in a path or file name is
    // printed as it stands.
    std::fprintf(stderr, "tarnix-study: %s\n", message.c_str());
}

std::optional<std::vector<PlannedRun>> load_plan(const std::string& dir) {
    std::string error;
    std::optional<std::vector<PlannedRun>> plan = read_plan(dir, error);
    if (!plan) {
        say_error(error);
    }
    return plan;
}

// An existing folder is read as already planned, so `out` and `accept_changed` have no effect
// there. Anything else is taken as a study file. `dir` is set only once the folder is known, so it
// keeps its old value when the study file cannot be read.
std::optional<std::vector<PlannedRun>> load_or_make_plan(const std::string& target,
                                                         const std::string& out, std::string& dir,
                                                         bool accept_changed) {
    std::error_code ec;
    // The error_code overload does not throw: a missing target simply yields false and goes on to
    // read_study.
    if (fs::is_directory(target, ec)) {
        dir = target;
        return load_plan(dir);
    }
    std::string error;
    std::optional<Study> study = read_study(target, error);
    std::optional<std::vector<PlannedRun>> plan;
    if (study) {
        dir = out.empty() ? default_study_dir(target) : out;
        plan = update_plan(dir, *study, error, accept_changed);
    }
    // One check serves both steps: if the study was not read, `plan` is still empty and `error`
    // holds what read_study left there.
    if (!plan) {
        say_error(error);
    }
    return plan;
}

bool pictures_unchanged(const std::vector<PlannedRun>& plan) {
    std::set<std::string> checked;
    for (const PlannedRun& run : plan) {
        // Several runs usually share a picture, and hashing reads the file, so each path is
        // checked once: runs on a.png, a.png and b.png hash two files. The loop stops at the first
        // change, and an empty plan gives true.
        if (!checked.insert(run.picture_path).second) {
            continue;
        }
        const std::string why = changed_picture_message(run.picture_path, run.picture_sha256,
                                                        picture_sha256(run.picture_path));
        if (!why.empty()) {
            say_error(why);
            return false;
        }
    }
    return true;
}

Expected<PlannedRun> find_planned_run(const std::string& dir, const std::string& id) {
    std::string error;
    const std::optional<std::vector<PlannedRun>> plan = read_plan(dir, error);
    if (!plan) {
        // The message is returned, not printed as load_plan does, so the caller must pass it to
        // say_error itself.
        return Error{error};
    }
    for (const PlannedRun& run : *plan) {
        if (run.id == id) {
            return run;
        }
    }
    return Error{"el plan de '" + dir + "' no tiene la ejecución '" + id + "'"};
}

CLI::Option* add_study_dir(CLI::App& command, std::string& dir) {
    return command
        .add_option("DIR", dir, "Carpeta del estudio planificado (la de plan.csv y runs/)")
        ->required();
}

CLI::Option* add_keep_best(CLI::App& command, bool& keep_best) {
    return command.add_flag("--keep-best", keep_best,
                            "Cada ejecución guarda también su mejor imagen (runs/ID.png)");
}
