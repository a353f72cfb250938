// The plan of a study folder; see plan.h.
#include "plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "csv.h"
#include "fixed_target.h"
#include "image/atomic_file.h"
#include "run_ids.h"
#include "spanish_messages.h"
#include "study_options.h"
#include "study_parameters.h"

namespace fs = std::filesystem;

namespace {

// The columns of the plan; those of the run options only in a plan where a run uses one,
// so that a plan without options reads and is written as before they existed.
std::vector<std::string> plan_header(bool with_options) {
    // read_plan takes these six by their position, 0 to 5, and the parameters from 6 on, so a
    // change here needs the same change there.
    std::vector<std::string> header = {"id",      "picture",   "picture_path",
                                       "setting", "replicate", "seed"};
    for (const std::string& name : parameter_columns()) {
        header.push_back(name);
    }
    if (with_options) {
        for (const std::string& name : option_columns()) {
            header.push_back(name);
        }
    }
    return header;
}

}  // namespace

// The plan is read whole or refused whole: the first bad row sets `error` with its place and ends
// the reading, so a caller never gets part of a plan.
std::optional<std::vector<PlannedRun>> read_plan(const std::string& dir, std::string& error) {
    const std::string path = dir + "/plan.csv";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no hay plan en '" + dir + "' (falta plan.csv): planifique el estudio primero";
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto rows = parse_csv(text.str());
    // The header must equal one of the two possible ones, name by name and in order. That is what
    // lets the code below find fields by position.
    if (!rows || rows->empty() ||
        ((*rows)[0] != plan_header(false) && (*rows)[0] != plan_header(true))) {
        error = path + ": no es un plan de estudio";
        return std::nullopt;
    }
    const std::vector<std::string> header = (*rows)[0];
    // The options start after the six fixed columns and the parameters. In a plan without options
    // this equals the header's size, and the option loop does nothing.
    const std::size_t options_at = 6 + parameter_columns().size();
    std::vector<PlannedRun> runs;
    for (std::size_t i = 1; i < rows->size(); ++i) {
        const std::vector<std::string>& row = (*rows)[i];
        // Rows are counted from 1 with the header as the first, so the first run (i = 1) is
        // reported as 2.
        const std::string line = path + ":" + std::to_string(i + 1) + ": ";
        // Checked before any field is touched: the indexes below rely on the row being as wide as
        // the header.
        if (row.size() != header.size()) {
            error = line + "número de campos incorrecto";
            return std::nullopt;
        }
        PlannedRun run;
        run.id = row[0];
        run.picture = row[1];
        run.picture_path = row[2];
        run.setting = row[3];
        char* end = nullptr;
        run.replicate = static_cast<int>(std::strtol(row[4].c_str(), &end, 10));
        run.seed = static_cast<std::uint32_t>(std::strtoul(row[5].c_str(), &end, 10));
        // The options are set before the parameters although their columns come later, because
        // set_parameter is given the run's options when it checks a value.
        for (std::size_t c = options_at; c < header.size(); ++c) {
            std::string why;
            if (!set_option_text(run.options, header[c], row[c], why)) {
                error = line + why;
                return std::nullopt;
            }
        }
        for (std::size_t c = 0; c < parameter_columns().size(); ++c) {
            const std::string& field = row[6 + c];
            const double value = std::strtod(field.c_str(), &end);
            std::string why;
            // An empty field needs its own test, since strtod reads it as 0 with `end` on the
            // final null. "12x" stops at the x and is refused by the second test. In both cases
            // set_parameter is not called and `why` stays empty, which selects the general
            // message.
            if (field.empty() || *end != '\0' ||
                !set_parameter(run.params, parameter_columns()[c], value, why, run.options)) {
                error = line + (why.empty() ? "valor no válido '" + field + "'" : why);
                return std::nullopt;
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

namespace {

// Runs planned before keep their place and seed; runs no longer asked for leave the plan
// (their records stay on disk); new runs come after them, in the file's order.
std::vector<PlannedRun> merge_plan(std::vector<PlannedRun> kept, const Study& study) {
    // Finds the study's runs by id. The pointers lead into study.runs, which does not change here,
    // so moving runs out of `kept` leaves them valid.
    std::map<std::string, const PlannedRun*> wanted;
    for (const PlannedRun& run : study.runs) {
        wanted[run.id] = &run;
    }
    std::vector<PlannedRun> plan;
    std::set<std::string> planned;
    std::set<std::uint32_t> seeds;
    for (PlannedRun& run : kept) {
        auto it = wanted.find(run.id);
        if (it == wanted.end()) {
            continue;
        }
        // Where the picture now is (the study folder may have moved).
        run.picture_path = it->second->picture_path;
        planned.insert(run.id);
        seeds.insert(run.seed);
        // The move comes last because the id and the seed have to be noted while `run` still holds
        // them.
        plan.push_back(std::move(run));
    }
    for (const PlannedRun& run : study.runs) {
        // The insertion fails for a run kept above and also for an id met earlier in study.runs,
        // so an id enters the plan once.
        if (!planned.insert(run.id).second) {
            continue;
        }
        PlannedRun next = run;
        // Two runs of one study never share a seed: a new run whose seed is taken draws
        // another from its id.
        for (int k = 1; seeds.count(next.seed) != 0; ++k) {
            // The kept runs have entered their seeds already, so in a clash the new run gives way.
            // Run "ab" tries the seed of "ab#1", then that of "ab#2", until one is free; the
            // result depends on the seeds taken before it.
            next.seed = run_seed(study.seed, run.id + "#" + std::to_string(k));
        }
        seeds.insert(next.seed);
        plan.push_back(std::move(next));
    }
    return plan;
}

// Writes header and rows with one shared choice of columns, then commits. Creating the runs folder
// also creates `dir` itself when it is missing, and folders that already exist are no error.
bool write_plan(const std::string& dir, const std::vector<PlannedRun>& plan, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir + "/runs", ec);
    if (ec) {
        error =
            "no se pudo crear la carpeta del estudio '" + dir + "': " + spanish_errno(ec.value());
        return false;
    }
    // A row at a time: the plan's text is never held whole.
    const bool with_options = std::any_of(
        plan.begin(), plan.end(), [](const PlannedRun& run) { return !run.options.none(); });
    AtomicFile file(dir + "/plan.csv");
    bool written =
        file.ok() && std::fputs(csv_line(plan_header(with_options)).c_str(), file.stream()) >= 0;
    // The first failed write clears `written` and ends the loop.
    for (std::size_t k = 0; written && k < plan.size(); ++k) {
        const PlannedRun& run = plan[k];
        std::vector<std::string> row = {run.id,
                                        run.picture,
                                        run.picture_path,
                                        run.setting,
                                        std::to_string(run.replicate),
                                        std::to_string(run.seed)};
        for (const std::string& name : parameter_columns()) {
            row.push_back(parameter_text(run.params, name));
        }
        if (with_options) {
            for (const std::string& name : option_columns()) {
                row.push_back(option_text(run.options, name));
            }
        }
        written = std::fputs(csv_line(row).c_str(), file.stream()) >= 0;
    }
    // The commit is tried only after all writes have succeeded, so a plan cut short is not put in
    // place.
    if (!written || !file.commit()) {
        error = "no se pudo escribir '" + dir + "/plan.csv' (" + spanish_errno(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

// Reads the old plan, merges, writes plan.csv and then the targets. If the targets fail, the new
// plan.csv is already in place although nothing is returned.
std::optional<std::vector<PlannedRun>> update_plan(const std::string& dir, const Study& study,
                                                   std::string& error) {
    std::vector<PlannedRun> kept;
    // A folder without a plan is a first planning: `kept` stays empty and the study's runs all
    // count as new. An existing plan that cannot be read stops the update instead of being
    // replaced, which would lose its seeds.
    if (fs::exists(dir + "/plan.csv")) {
        auto old = read_plan(dir, error);
        if (!old) {
            return std::nullopt;
        }
        kept = std::move(*old);
    }
    std::vector<PlannedRun> plan = merge_plan(std::move(kept), study);
    if (!write_plan(dir, plan, error)) {
        return std::nullopt;
    }
    if (!write_targets(dir, study.targets)) {
        error = "no se pudo escribir '" + dir + "/targets.txt'";
        return std::nullopt;
    }
    return plan;
}
