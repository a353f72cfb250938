#include "plan.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "csv.h"
#include "fixed_target.h"
#include "image/atomic_file.h"
#include "image/image_file.h"
#include "parameter_table.h"

namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as `value`.
std::string short_real(double value) {
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// What makes a run what it is, as one text: its picture, every value and its replicate.
std::string run_identity(const std::string& picture, const Parameters& params, int replicate) {
    std::string text = "picture=" + picture + "\n";
    for (const ParameterInfo& info : numeric_parameters()) {
        text += std::string(info.name) + "=" + parameter_text(params, info) + "\n";
    }
    return text + "replicate=" + std::to_string(replicate) + "\n";
}

std::string run_id(const std::string& identity) {
    char text[16];
    std::snprintf(text, sizeof text, "%012" PRIx64,
                  static_cast<std::uint64_t>(splitmix64(fnv1a(identity)) & 0xffffffffffffull));
    return text;
}

std::uint32_t run_seed(std::uint64_t study_seed, const std::string& id) {
    return static_cast<std::uint32_t>(splitmix64(study_seed ^ splitmix64(fnv1a(id))) >> 32);
}

// "FILE:LINE:COLUMN: " for a node of the study file.
std::string where(const std::string& file, const toml::source_region& source) {
    return file + ":" + std::to_string(source.begin.line) + ":" +
           std::to_string(source.begin.column) + ": ";
}

// A study-file name: a column, or p_cross / p_mut, which take lists.
struct Name {
    std::vector<std::string> columns;  // one, or the list's columns
};

std::optional<Name> study_name(const std::string& key) {
    if (key == "p_cross") {
        return Name{{"p_cross0", "p_cross1", "p_cross2", "p_cross3"}};
    }
    if (key == "p_mut") {
        return Name{{"p_mut0", "p_mut1"}};
    }
    if (key.rfind("p_cross", 0) == 0 || key.rfind("p_mut", 0) == 0) {
        return std::nullopt;  // the lists are set whole
    }
    const ParameterInfo* info = find_parameter(key);
    if (info != nullptr && info->type != ParameterType::text) {
        return Name{{key}};
    }
    return std::nullopt;
}

// Applies one value of a study-file name (a number, or a list for p_cross and p_mut) to
// `params`. False with `error` set.
bool apply_value(const std::string& file, const std::string& key, const toml::node& node,
                 Parameters& params, std::string& error) {
    const Name name = *study_name(key);
    std::vector<const toml::node*> values;
    if (name.columns.size() == 1) {
        values.push_back(&node);
    } else {
        const toml::array* list = node.as_array();
        if (list == nullptr || list->size() != name.columns.size()) {
            error = where(file, node.source()) + "'" + key + "' debe ser una lista de " +
                    std::to_string(name.columns.size()) + " números";
            return false;
        }
        for (const toml::node& value : *list) {
            values.push_back(&value);
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const toml::node& value = *values[i];
        const ParameterInfo& info = *find_parameter(name.columns[i]);
        double number = 0;
        if (value.is_integer()) {
            number = static_cast<double>(*value.value<std::int64_t>());
        } else if (value.is_floating_point() && info.type == ParameterType::real) {
            number = *value.value<double>();
        } else {
            error = where(file, value.source()) + "'" + key + "' debe ser " +
                    (info.type == ParameterType::real ? "un número" : "un número entero");
            return false;
        }
        std::string why;
        if (!set_parameter(params, info.name, number, why)) {
            error = where(file, value.source()) + why;
            return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<std::string>& parameter_columns() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const ParameterInfo& info : numeric_parameters()) {
            all.push_back(info.name);
        }
        return all;
    }();
    return names;
}

std::string parameter_text(const Parameters& params, const std::string& name) {
    const ParameterInfo* info = find_parameter(name);
    assert(info != nullptr && info->get != nullptr);
    return parameter_text(params, *info);
}

bool set_parameter(Parameters& params, const std::string& name, double value, std::string& error) {
    const ParameterInfo* info = find_parameter(name);
    if (info == nullptr || info->type == ParameterType::text) {
        error = "nombre desconocido '" + name + "'";
        return false;
    }
    if (std::isnan(value) || (info->type == ParameterType::real && std::isinf(value))) {
        error = "'" + name + "' debe ser un número finito";
        return false;
    }
    if (info->type != ParameterType::real && value != std::floor(value)) {
        error = "'" + name + "' debe ser un número entero";
        return false;
    }
    if (!parameter_accepts(*info, value)) {
        error = "'" + name + "' = " + short_real(value) + " fuera del intervalo [" +
                short_real(info->min) + ", " + short_real(info->max) + "]";
        return false;
    }
    set_parameter_value(params, *info, value);
    return true;
}

std::string default_study_dir(const std::string& study_path) {
    fs::path path(study_path);
    return (path.parent_path() / path.stem()).string();
}

std::optional<Study> read_study(const std::string& path, std::string& error) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        error = where(path, e.source()) + std::string(e.description());
        return std::nullopt;
    }
    Study study;
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();

    for (auto&& [key, node] : table) {
        const std::string name(key.str());
        if (name != "pictures" && name != "replicates" && name != "seed" && name != "targets" &&
            name != "base" && name != "sweep") {
            error = where(path, key.source()) + "nombre desconocido '" + name +
                    "' (se esperan pictures, replicates, seed, targets, [base] y [sweep])";
            return std::nullopt;
        }
    }

    const toml::array* pictures = table["pictures"].as_array();
    if (pictures == nullptr || pictures->empty()) {
        error = path + ": falta 'pictures', la lista de imágenes del estudio";
        return std::nullopt;
    }
    for (const toml::node& node : *pictures) {
        auto name = node.value<std::string>();
        if (!name || name->empty()) {
            error =
                where(path, node.source()) + "cada imagen de 'pictures' es un nombre de fichero";
            return std::nullopt;
        }
        const fs::path file = (folder / *name).lexically_normal();
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            error = where(path, node.source()) + "no existe la imagen '" + *name + "' (" +
                    file.string() + ")";
            return std::nullopt;
        }
        bool small = false;
        const ReadResult header = read_image_file(file.string(), [&](const ImageHeader& h) {
            small = h.rows < 3 || h.cols < 3;
            return false;  // the header is enough
        });
        if (header.status != ReadStatus::refused || small) {
            error = where(path, node.source()) + "no se pudo leer la imagen '" + *name + "'" +
                    (small ? ": debe tener al menos 3 filas y 3 columnas" : "");
            return std::nullopt;
        }
        if (std::find(study.pictures.begin(), study.pictures.end(), *name) !=
            study.pictures.end()) {
            error = where(path, node.source()) + "la imagen '" + *name + "' está repetida";
            return std::nullopt;
        }
        study.pictures.push_back(*name);
        study.picture_paths.push_back(file.string());
    }

    if (const toml::node* node = table.get("replicates")) {
        auto value = node->value_exact<std::int64_t>();
        if (!value || *value < 1 || *value > 100000) {
            error = where(path, node->source()) +
                    "'replicates' debe ser un número entero entre 1 y 100000";
            return std::nullopt;
        }
        study.replicates = static_cast<int>(*value);
    }
    if (const toml::node* node = table.get("seed")) {
        auto value = node->value_exact<std::int64_t>();
        if (!value || *value < 0) {
            error = where(path, node->source()) + "'seed' debe ser un número entero no negativo";
            return std::nullopt;
        }
        study.seed = static_cast<std::uint64_t>(*value);
    }

    if (const toml::node* node = table.get("targets")) {
        const toml::array* list = node->as_array();
        bool valid = list != nullptr && !list->empty();
        for (std::size_t i = 0; valid && i < list->size(); ++i) {
            const std::optional<double> value = (*list)[i].value<double>();
            valid = value && std::isfinite(*value) && *value >= 0;
            if (valid) {
                study.targets.push_back(*value);
            }
        }
        if (!valid) {
            error = where(path, node->source()) +
                    "'targets' debe ser una lista de errores objetivo, números no negativos";
            return std::nullopt;
        }
    }

    Parameters base;
    if (const toml::node* node = table.get("base")) {
        const toml::table* values = node->as_table();
        if (values == nullptr) {
            error = where(path, node->source()) + "'base' debe ser una tabla";
            return std::nullopt;
        }
        for (auto&& [key, value] : *values) {
            const std::string name(key.str());
            if (!study_name(name)) {
                error = where(path, key.source()) + "nombre desconocido '" + name + "' en [base]";
                return std::nullopt;
            }
            if (!apply_value(path, name, value, base, error)) {
                return std::nullopt;
            }
        }
    }

    // The sweep's axes in the file's order (the table keeps its keys sorted).
    struct Axis {
        std::string name;
        const toml::array* values;
        toml::source_position at;
    };
    std::vector<Axis> axes;
    if (const toml::node* node = table.get("sweep")) {
        const toml::table* sweep = node->as_table();
        if (sweep == nullptr) {
            error = where(path, node->source()) + "'sweep' debe ser una tabla";
            return std::nullopt;
        }
        for (auto&& [key, value] : *sweep) {
            const std::string name(key.str());
            if (!study_name(name)) {
                error =
                    where(path, value.source()) + "nombre desconocido '" + name + "' en [sweep]";
                return std::nullopt;
            }
            const toml::array* list = value.as_array();
            if (list == nullptr || list->empty()) {
                error = where(path, value.source()) + "'" + name +
                        "' en [sweep] debe ser una lista no vacía de valores";
                return std::nullopt;
            }
            axes.push_back({name, list, value.source().begin});
        }
    }
    std::sort(axes.begin(), axes.end(), [](const Axis& a, const Axis& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });

    // The settings: the grid of the sweep's values over the base, the first axis slowest.
    struct Setting {
        Parameters params;
        std::string label;
    };
    std::vector<Setting> settings = {{base, ""}};
    for (const Axis& axis : axes) {
        std::vector<Setting> grown;
        for (const Setting& setting : settings) {
            for (const toml::node& value : *axis.values) {
                Setting next = setting;
                if (!apply_value(path, axis.name, value, next.params, error)) {
                    return std::nullopt;
                }
                std::string text;
                const Name name = *study_name(axis.name);
                for (const std::string& column : name.columns) {
                    text += (text.empty() ? "" : "/") +
                            short_real(find_parameter(column)->get(next.params));
                }
                next.label += (next.label.empty() ? "" : " ") + axis.name + "=" + text;
                grown.push_back(std::move(next));
            }
        }
        settings = std::move(grown);
    }
    std::set<std::string> labels;
    for (Setting& setting : settings) {
        if (setting.label.empty()) {
            setting.label = "base";
        }
        if (!labels.insert(setting.label).second) {
            error = path + ": el ajuste '" + setting.label + "' aparece dos veces en [sweep]";
            return std::nullopt;
        }
    }

    for (std::size_t p = 0; p < study.pictures.size(); ++p) {
        for (const Setting& setting : settings) {
            for (int r = 1; r <= study.replicates; ++r) {
                PlannedRun run;
                run.id = run_id(run_identity(study.pictures[p], setting.params, r));
                run.picture = study.pictures[p];
                run.picture_path = study.picture_paths[p];
                run.setting = setting.label;
                run.replicate = r;
                run.seed = run_seed(study.seed, run.id);
                run.params = setting.params;
                study.runs.push_back(std::move(run));
            }
        }
    }
    return study;
}

namespace {

std::vector<std::string> plan_header() {
    std::vector<std::string> header = {"id",      "picture",   "picture_path",
                                       "setting", "replicate", "seed"};
    for (const std::string& name : parameter_columns()) {
        header.push_back(name);
    }
    return header;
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
    if (!rows || rows->empty() || (*rows)[0] != plan_header()) {
        error = path + ": no es un plan de estudio";
        return std::nullopt;
    }
    std::vector<PlannedRun> runs;
    for (std::size_t i = 1; i < rows->size(); ++i) {
        const std::vector<std::string>& row = (*rows)[i];
        const std::string line = path + ":" + std::to_string(i + 1) + ": ";
        if (row.size() != plan_header().size()) {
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
        for (std::size_t c = 0; c < parameter_columns().size(); ++c) {
            const std::string& field = row[6 + c];
            const double value = std::strtod(field.c_str(), &end);
            std::string why;
            if (field.empty() || *end != '\0' ||
                !set_parameter(run.params, parameter_columns()[c], value, why)) {
                error = line + (why.empty() ? "valor no válido '" + field + "'" : why);
                return std::nullopt;
            }
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

std::optional<std::vector<PlannedRun>> update_plan(const std::string& dir, const Study& study,
                                                   std::string& error) {
    std::vector<PlannedRun> kept;
    if (fs::exists(dir + "/plan.csv")) {
        auto old = read_plan(dir, error);
        if (!old) {
            return std::nullopt;
        }
        kept = std::move(*old);
    }
    // Runs planned before keep their place and seed; runs no longer asked for leave the
    // plan (their records stay on disk); new runs come after them, in the file's order.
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

    std::error_code ec;
    fs::create_directories(dir + "/runs", ec);
    if (ec) {
        error = "no se pudo crear la carpeta del estudio '" + dir + "': " + ec.message();
        return std::nullopt;
    }
    std::string text = csv_line(plan_header());
    for (const PlannedRun& run : plan) {
        std::vector<std::string> row = {run.id,
                                        run.picture,
                                        run.picture_path,
                                        run.setting,
                                        std::to_string(run.replicate),
                                        std::to_string(run.seed)};
        for (const std::string& name : parameter_columns()) {
            row.push_back(parameter_text(run.params, name));
        }
        text += csv_line(row);
    }
    if (!write_file_atomically(dir + "/plan.csv", text)) {
        error = "no se pudo escribir '" + dir + "/plan.csv'";
        return std::nullopt;
    }
    if (!write_targets(dir, study.targets)) {
        error = "no se pudo escribir '" + dir + "/targets.txt'";
        return std::nullopt;
    }
    return plan;
}
