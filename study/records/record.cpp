// Records and trajectories of a study's runs; see record.h.
#include "records/record.h"

#include <toml++/toml.h>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image/atomic_file.h"
#include "text/number_text.h"
#include "text/spanish_messages.h"
#include "plan/study_options.h"
#include "plan/study_parameters.h"

// Turns planned runs and their results into files and back. write_record lays a run, its
// parameters, options and measures out as flat TOML keys, and read_record rebuilds the same
// StudyRecord from them, which run_is_done uses to decide whether a run is finished. Keys for
// parameters and options come from parameter_columns and the option functions, so writer and
// reader must agree on those names. Trajectories go to a separate text file with their own header.
// Both writers build the whole text first and hand it to write_file_atomically.
Config PlannedRun::config() const {
    Config cfg;
    // Assigns only the Parameters base of cfg; the picture and the options are separate members
    // and are filled in below.
    static_cast<Parameters&>(cfg) = params;
    cfg.image_file = picture_path;
    cfg.options = options;
    return cfg;
}

Columns<PlannedRun> setting_columns(bool with_options) {
    Columns<PlannedRun> columns;
    for (const std::string& name : parameter_columns()) {
        // Each lambda holds its own copy of the name, so the column stays usable after the loop's
        // reference is gone.
        columns.push_back(
            {name, [name](const PlannedRun& run) { return parameter_text(run.params, name); }});
    }
    if (with_options) {
        for (const std::string& name : option_columns()) {
            columns.push_back(
                {name, [name](const PlannedRun& run) { return option_text(run.options, name); }});
        }
    }
    return columns;
}

std::string record_path(const std::string& dir, const std::string& id) {
    return dir + "/runs/" + id + ".toml";
}

std::string trajectory_path(const std::string& dir, const std::string& id) {
    return dir + "/runs/" + id + ".dat";
}

namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 letters such as "ó" are above 0x7f and pass unchanged;
    // as negative chars they would fall under 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// A missing, unreadable or incomplete record counts as not done, just like one whose status is not
// "ok"; the reason is dropped.
bool run_is_done(const std::string& dir, const std::string& id) {
    std::string ignored;
    const std::optional<StudyRecord> record = read_record(record_path(dir, id), ignored);
    return record && record->status == "ok";
}

bool write_record(const std::string& path, const StudyRecord& record) {
    const PlannedRun& run = record.run;
    std::ostringstream out;
    out << "id = " << quoted(run.id) << "\n";
    out << "picture = " << quoted(run.picture) << "\n";
    out << "picture_path = " << quoted(run.picture_path) << "\n";
    // Left out when empty; read_record gives an absent key back as the empty string.
    if (!run.picture_sha256.empty()) {
        out << "picture_sha256 = " << quoted(run.picture_sha256) << "\n";
    }
    out << "setting = " << quoted(run.setting) << "\n";
    out << "replicate = " << run.replicate << "\n";
    out << "seed = " << run.seed << "\n";
    for (const std::string& name : parameter_columns()) {
        // Written without quotes, so that the value is a TOML number, as read_record expects.
        out << name << " = " << parameter_text(run.params, name) << "\n";
    }
    for (const auto& [name, value] : option_fields(run.options)) {
        out << name << " = " << value << "\n";
    }
    out << "status = " << quoted(record.status) << "\n";
    out << "stop = " << quoted(record.stop) << "\n";
    out << "reason = " << quoted(record.reason) << "\n";
    out << "exit_status = " << record.exit_status << "\n";
    out << "iterations = " << record.iterations << "\n";
    out << "evaluations = " << record.evaluations << "\n";
    out << "best_error = " << exact_text(record.best_error) << "\n";
    out << "best_error_ever = " << exact_text(record.best_error_ever) << "\n";
    out << "psnr_original = " << exact_text(record.psnr_original) << "\n";
    out << "ssim_original = " << exact_text(record.ssim_original) << "\n";
    out << "psnr_reference = " << exact_text(record.psnr_reference) << "\n";
    out << "ssim_reference = " << exact_text(record.ssim_reference) << "\n";
    // The local search's count only for a run that uses options.
    const int counts = run.options.none() ? OperatorCounts::kWritten : OperatorCounts::kAll;
    for (int k = 0; k < counts; ++k) {
        out << OperatorCounts::name(k) << " = " << record.counts.at(k) << "\n";
    }
    out << "wall_s = " << exact_text(record.wall_s) << "\n";
    out << "cpu_s = " << exact_text(record.cpu_s) << "\n";
    out << "max_rss_kib = " << record.max_rss_kib << "\n";
    out << "version = " << quoted(record.version) << "\n";
    if (!record.machine.empty()) {
        out << "machine = " << quoted(record.machine) << "\n";
    }
    return write_file_atomically(path, out.str());
}

namespace {

// Reads the fields of a record, remembering the first that is missing or of the wrong
// kind.
struct FieldReader {
    // A reference, so the parsed table must outlive the reader.
    const toml::table& table;
    std::string missing;

    // A bad field is noted and a placeholder returned, so reading goes on without a test at each
    // call. The caller must look at missing before it uses any of the values.
    std::string text(const char* key) {
        if (auto value = table[key].value<std::string>()) {
            return *value;
        }
        note(key);
        return {};
    }
    double real(const char* key) {
        // value<double> also takes a TOML integer, so a real written as 3 reads back as 3.0.
        if (auto value = table[key].value<double>()) {
            return *value;
        }
        note(key);
        return 0;
    }
    long long integer(const char* key) {
        if (auto value = table[key].value<long long>()) {
            return *value;
        }
        note(key);
        return 0;
    }
    void note(const char* key) {
        // Only the first key is kept, so the message names the earliest problem in reading order,
        // which is not the order of the file.
        if (missing.empty()) {
            missing = key;
        }
    }
};

}  // namespace

// Fields may be read in any order from the table, but some values depend on others: the options
// come before the parameters, and iterations and pop_size before the evaluations fallback. A file
// that cannot be opened also arrives as a parse_error, which is how run_is_done learns that there
// is no record.
std::optional<StudyRecord> read_record(const std::string& path, std::string& error) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        error = path + ": " + spanish_toml_error(e.description());
        return std::nullopt;
    }
    FieldReader field{table, {}};
    StudyRecord record;
    PlannedRun& run = record.run;
    run.id = field.text("id");
    run.picture = field.text("picture");
    run.picture_path = field.text("picture_path");
    run.setting = field.text("setting");
    run.replicate = static_cast<int>(field.integer("replicate"));
    run.seed = static_cast<std::uint32_t>(field.integer("seed"));
    // The options first: the blur modes are values only under the full model. A record
    // of a run without options has none of their keys.
    for (const std::string& name : option_columns()) {
        const toml::node* node = table.get(name);
        // An absent option keeps the value that RunOptions starts with and is not an error.
        if (node == nullptr) {
            continue;
        }
        std::string text;
        // Exact kinds are asked for first, so that a number is not converted to a flag. The last
        // branch takes integers and reals alike.
        if (auto flag = node->value_exact<bool>()) {
            text = *flag ? "true" : "false";
        } else if (auto word = node->value_exact<std::string>()) {
            text = *word;
        } else if (auto number = node->value<double>()) {
            text = exact_text(*number);
        }
        std::string ignored;
        // The detailed message is dropped: a refused value is reported by its key, like a missing
        // one.
        if (!set_option_text(run.options, name, text, ignored)) {
            field.note(name.c_str());
        }
    }
    for (const std::string& name : parameter_columns()) {
        std::string ignored;
        // When the key is missing, real() has already noted it and returned 0; if 0 is then
        // refused, the second note changes nothing.
        if (!set_parameter(run.params, name, field.real(name.c_str()), ignored, run.options)) {
            field.note(name.c_str());
        }
    }
    record.status = field.text("status");
    record.stop = field.text("stop");
    record.reason = field.text("reason");
    record.exit_status = static_cast<int>(field.integer("exit_status"));
    record.iterations = static_cast<std::uint32_t>(field.integer("iterations"));
    record.best_error = field.real("best_error");
    // Kept since a later version: an earlier record reads without them.
    if (auto evaluations = table["evaluations"].value<long long>()) {
        record.evaluations = static_cast<std::uint64_t>(*evaluations);
    } else {
        // Derived from the iterations and the population size, so both must have been read by now.
        record.evaluations = evaluations_at(record.iterations, run.params.pop_size);
    }
    // NaN marks a value that was not recorded, where 0 would look like a perfect error.
    record.best_error_ever = table["best_error_ever"].value<double>().value_or(std::nan(""));
    record.psnr_original = field.real("psnr_original");
    record.ssim_original = field.real("ssim_original");
    record.psnr_reference = field.real("psnr_reference");
    record.ssim_reference = field.real("ssim_reference");
    // TOML's integers are 64 bits signed: a count is far below their limit.
    for (int k = 0; k < OperatorCounts::kWritten; ++k) {
        record.counts.at(k) =
            static_cast<std::uint64_t>(field.integer(OperatorCounts::name(k).c_str()));
    }
    // A record of a run without options has no local search's count.
    for (int k = OperatorCounts::kWritten; k < OperatorCounts::kAll; ++k) {
        record.counts.at(k) = static_cast<std::uint64_t>(
            table[OperatorCounts::name(k)].value<long long>().value_or(0));
    }
    record.wall_s = field.real("wall_s");
    record.cpu_s = field.real("cpu_s");
    record.max_rss_kib = field.integer("max_rss_kib");
    record.version = field.text("version");
    // Kept since a later version.
    run.picture_sha256 = table["picture_sha256"].value<std::string>().value_or("");
    record.machine = table["machine"].value<std::string>().value_or("");
    // One test covers every required field read above; with anything noted, the half-filled record
    // is discarded.
    if (!field.missing.empty()) {
        error = path + ": falta el campo '" + field.missing + "' o su valor no es válido";
        return std::nullopt;
    }
    return record;
}

// The evaluations column is derived from the iteration and pop_size, while the iteration itself is
// kept as the last column so that it can be read back without knowing pop_size.
bool write_trajectory(const std::string& path, const Trajectory& points, std::uint32_t pop_size) {
    std::string text = "evaluations raw_y iteration\n";
    char line[96];
    for (const auto& [iteration, error] : points) {
        // The longest line fits: 20 digits, 24 characters for the error, 10 digits, two spaces,
        // the newline and the terminator make 58 of 96. With 17 significant digits the error reads
        // back as the same double.
        std::snprintf(line, sizeof line, "%" PRIu64 " %.17g %" PRIu32 "\n",
                      evaluations_at(iteration, pop_size), error, iteration);
        text += line;
    }
    return write_file_atomically(path, text);
}

std::optional<Trajectory> read_trajectory(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": " + spanish_errno(errno);
        return std::nullopt;
    }
    std::string line;
    // An empty file leaves the line empty, so it is refused below for its missing header.
    std::getline(in, line);
    // Earlier versions wrote two columns, the first of them the iteration.
    const bool with_iteration = line == "evaluations raw_y iteration";
    if (!with_iteration && line != "evaluations raw_y") {
        error = path + ": no es una trayectoria (falta la cabecera 'evaluations raw_y iteration')";
        return std::nullopt;
    }
    Trajectory points;
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        std::uint32_t iteration = 0;
        std::uint64_t evaluations = 0;
        double value = 0;
        // Catches anything after the last field: "100 0.5 4 x" makes sscanf return 4 and not 3,
        // and the line is refused. Trailing spaces alone are accepted.
        char rest = 0;
        const bool read =
            with_iteration
                ? std::sscanf(line.c_str(), "%" SCNu64 " %lf %" SCNu32 " %c", &evaluations, &value,
                              &iteration, &rest) == 3
                : std::sscanf(line.c_str(), "%" SCNu32 " %lf %c", &iteration, &value, &rest) == 2;
        if (!read) {
            error = path + ":" + std::to_string(number) + ": línea no válida";
            return std::nullopt;
        }
        // Points keep the file's order. The evaluations just read are dropped, since a Trajectory
        // holds only the iteration and the error.
        points.emplace_back(iteration, value);
    }
    return points;
}
