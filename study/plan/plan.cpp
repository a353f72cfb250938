// The plan of a study folder; see plan.h.
#include "plan/plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "text/csv.h"
#include "analysis/fixed_target.h"
#include "image/atomic_file.h"
#include "records/provenance.h"
#include "plan/run_ids.h"
#include "text/spanish_messages.h"
#include "plan/study_options.h"
#include "plan/study_parameters.h"

namespace fs = std::filesystem;

namespace {

// The columns of a planned run ahead of its setting.
const Columns<PlannedRun>& run_columns() {
    using P = PlannedRun;
    static const Columns<P> columns = {
        {"id", [](const P& run) { return run.id; }},
        {"picture", [](const P& run) { return run.picture; }},
        {"picture_path", [](const P& run) { return run.picture_path; }},
        {"setting", [](const P& run) { return run.setting; }},
        {"replicate", [](const P& run) { return std::to_string(run.replicate); }},
        {"seed", [](const P& run) { return std::to_string(run.seed); }},
    };
    return columns;
}

// The columns of the plan; those of the run options only in a plan where a run uses one,
// so that a plan without options reads and is written as before they existed. The
// pictures' digests come last; a plan of an earlier version has none.
Columns<PlannedRun> plan_columns(bool with_options, bool with_digest = true) {
    Columns<PlannedRun> columns = run_columns();
    append_columns(columns, setting_columns(with_options),
                   [](const PlannedRun& run) -> const PlannedRun& { return run; });
    if (with_digest) {
        columns.push_back(
            {"picture_sha256", [](const PlannedRun& run) { return run.picture_sha256; }});
    }
    return columns;
}

}  // namespace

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
    bool known = false;
    bool with_digest = false;
    if (rows && !rows->empty()) {
        for (bool options : {false, true}) {
            for (bool digest : {false, true}) {
                if ((*rows)[0] == column_headers(plan_columns(options, digest))) {
                    known = true;
                    with_digest = digest;
                }
            }
        }
    }
    if (!known) {
        error = path + ": no es un plan de estudio";
        return std::nullopt;
    }
    const std::vector<std::string> header = (*rows)[0];
    const std::size_t parameters_at = run_columns().size();
    const std::size_t options_at = parameters_at + parameter_columns().size();
    std::vector<PlannedRun> runs;
    for (std::size_t i = 1; i < rows->size(); ++i) {
        const std::vector<std::string>& row = (*rows)[i];
        const std::string line = path + ":" + std::to_string(i + 1) + ": ";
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
        const std::size_t options_end = header.size() - (with_digest ? 1 : 0);
        for (std::size_t c = options_at; c < options_end; ++c) {
            std::string why;
            if (!set_option_text(run.options, header[c], row[c], why)) {
                error = line + why;
                return std::nullopt;
            }
        }
        for (std::size_t c = 0; c < parameter_columns().size(); ++c) {
            const std::string& field = row[parameters_at + c];
            const double value = std::strtod(field.c_str(), &end);
            std::string why;
            if (field.empty() || *end != '\0' ||
                !set_parameter(run.params, parameter_columns()[c], value, why, run.options)) {
                error = line + (why.empty() ? "valor no válido '" + field + "'" : why);
                return std::nullopt;
            }
        }
        if (with_digest) {
            run.picture_sha256 = row.back();
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

namespace {

// Runs planned before keep their place and seed; runs no longer asked for leave the plan
// (their records stay on disk); new runs come after them, in the file's order.
std::vector<PlannedRun> merge_plan(std::vector<PlannedRun> kept, const Study& study) {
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
        plan.push_back(std::move(run));
    }
    for (const PlannedRun& run : study.runs) {
        if (!planned.insert(run.id).second) {
            continue;
        }
        PlannedRun next = run;
        // Two runs of one study never share a seed: a new run whose seed is taken draws
        // another from its id.
        for (int k = 1; seeds.count(next.seed) != 0; ++k) {
            next.seed = run_seed(study.seed, run.id + "#" + std::to_string(k));
        }
        seeds.insert(next.seed);
        plan.push_back(std::move(next));
    }
    return plan;
}

// The runs kept from the plan take their picture's digest now. One whose picture changed
// since is refused, or with `accept_changed` set aside (update_plan).
bool take_digests(const std::string& dir, const Study& study, std::vector<PlannedRun>& kept,
                  bool accept_changed, std::string& error) {
    std::map<std::string, std::string> now;  // by picture as named in the file
    for (std::size_t p = 0; p < study.pictures.size(); ++p) {
        now[study.pictures[p]] = study.picture_sha256[p];
    }
    const std::string aside = dir + "/runs/imagen-anterior";
    for (PlannedRun& run : kept) {
        auto found = now.find(run.picture);
        if (found == now.end()) {
            continue;  // no longer asked for: it leaves the plan
        }
        const std::string why =
            changed_picture_message(run.picture_path, run.picture_sha256, found->second);
        if (!why.empty() && !accept_changed) {
            error = why;
            return false;
        }
        if (!why.empty()) {
            std::error_code ec;
            fs::create_directories(aside, ec);
            for (const std::string& file :
                 {record_path(dir, run.id), trajectory_path(dir, run.id),
                  dir + "/runs/" + run.id + ".png", dir + "/runs/" + run.id + ".estado",
                  dir + "/runs/" + run.id + ".estado.anterior"}) {
                if (fs::exists(file, ec)) {
                    fs::rename(file, aside + "/" + fs::path(file).filename().string(), ec);
                    if (ec) {
                        error = "no se pudo apartar '" + file + "' a '" + aside +
                                "': " + spanish_errno(ec.value());
                        return false;
                    }
                }
            }
        }
        run.picture_sha256 = found->second;
    }
    return true;
}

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
    const Columns<PlannedRun> columns = plan_columns(with_options);
    AtomicFile file(dir + "/plan.csv");
    bool written = file.ok() && std::fputs(csv_header(columns).c_str(), file.stream()) >= 0;
    for (std::size_t k = 0; written && k < plan.size(); ++k) {
        written = std::fputs(csv_row(columns, plan[k]).c_str(), file.stream()) >= 0;
    }
    if (!written || !file.commit()) {
        error = "no se pudo escribir '" + dir + "/plan.csv' (" + spanish_errno(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<PlannedRun>> update_plan(const std::string& dir, const Study& study,
                                                   std::string& error, bool accept_changed) {
    std::vector<PlannedRun> kept;
    if (fs::exists(dir + "/plan.csv")) {
        auto old = read_plan(dir, error);
        if (!old) {
            return std::nullopt;
        }
        kept = std::move(*old);
    }
    if (!take_digests(dir, study, kept, accept_changed, error)) {
        return std::nullopt;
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
