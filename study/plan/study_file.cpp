// Reading a study file; see study_file.h.
#include "plan/study_file.h"

#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <set>

#include "text/captured_errors.h"
#include "image/image_file.h"
#include "text/number_text.h"
#include "parameters/parameter_table.h"
#include "records/provenance.h"
#include "plan/run_ids.h"
#include "text/spanish_messages.h"
#include "plan/study_options.h"
#include "plan/study_parameters.h"

namespace fs = std::filesystem;

namespace {

// "FILE:LINE:COLUMN: " for a node of the study file.
std::string where(const std::string& file, const toml::source_region& source) {
    // Gives, for example, "study.toml:4:1: ", ready to have the message added to it.
    return file + ":" + std::to_string(source.begin.line) + ":" +
           std::to_string(source.begin.column) + ": ";
}

// The columns of the operators' probabilities named `group` ("p_cross"): group0, group1
// ..., one for each kind, in the table's order.
std::vector<std::string> kind_columns(const std::string& group) {
    std::vector<std::string> columns;
    for (const ParameterInfo& info : numeric_parameters()) {
        const std::string name = info.name;
        // For "p_cross", the name "p_cross2" passes. "p_cross" itself fails for its length, and a
        // name such as "p_cross_x" fails because something other than digits follows the group.
        if (name.size() > group.size() && name.rfind(group, 0) == 0 &&
            name.find_first_not_of("0123456789", group.size()) == std::string::npos) {
            columns.push_back(name);
        }
    }
    return columns;
}

// The columns a study-file name sets: one, or those of p_cross and of p_mut (one for
// each kind), which are set as lists. Nothing for a name that is not a parameter.
std::optional<std::vector<std::string>> columns_of(const std::string& key) {
    // An empty optional is also how read_base and read_axes recognise an unknown name, so this
    // function decides which parameter names a study file may use.
    if (key == "p_cross" || key == "p_mut") {
        return kind_columns(key);
    }
    // A single member such as p_cross2 is refused, although the table has it.
    if (key.rfind("p_cross", 0) == 0 || key.rfind("p_mut", 0) == 0) {
        return std::nullopt;  // the lists are set whole
    }
    // Parameters of type text are left out: a study sets numbers only, and its pictures come from
    // 'pictures'.
    const ParameterInfo* info = find_parameter(key);
    if (info != nullptr && info->type != ParameterType::text) {
        return std::vector<std::string>{key};
    }
    return std::nullopt;
}

bool is_real(const std::string& column) {
    // REQUIRES: `column` is in the parameter table, as the names given by columns_of are; the
    // pointer is used without a test.
    return find_parameter(column)->type == ParameterType::real;
}

// What keeps `path` from being read as a file, in Spanish ("no existe", "es una
// carpeta" ...); empty for a regular file.
std::string file_kind(const std::string& path) {
    // stat follows links, so a link to a regular file is accepted as one. read_picture compares
    // the result with "no existe", so that wording is also a value the code depends on.
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        // ENOTDIR means that a part of the path is a file and not a folder, so the path leads
        // nowhere and counts as missing too.
        return errno == ENOENT || errno == ENOTDIR
                   ? "no existe"
                   : "no se puede consultar (" + spanish_errno(errno) + ")";
    }
    if (S_ISDIR(status.st_mode)) {
        return "es una carpeta, no un fichero";
    }
    // Found out before anything opens the path: opening a FIFO to read would wait until somebody
    // writes to it.
    if (S_ISFIFO(status.st_mode)) {
        return "es una tubería (FIFO), no un fichero";
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return "es un dispositivo, no un fichero";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "es un socket, no un fichero";
    }
    if (!S_ISREG(status.st_mode)) {
        return "no es un fichero regular";
    }
    // Last, because it matters only for a file of the right kind. It tells a lack of permission
    // apart from damaged contents.
    if (access(path.c_str(), R_OK) != 0) {
        return "no se puede leer (" + spanish_errno(errno) + ")";
    }
    return "";
}

// Why the picture in `path` cannot be a study's picture, in Spanish; empty when it can.
// The picture is decoded whole, so that a damaged or truncated file is refused here and
// not by every run; what the image layer says of it is caught and said in Spanish.
std::string picture_problem(const std::string& path) {
    std::vector<std::string> said;
    ReadResult picture;
    {
        // The capture lasts for this block only. Its lines are copied to `said` before it ends,
        // since they are needed afterwards.
        CapturedErrors captured;
        picture = read_image_file(path);
        said = captured.lines();
    }
    if (picture.status != ReadStatus::ok) {
        // The first thing the image layer said of the file is the cause; later lines follow
        // from it.
        for (const std::string& line : said) {
            // An empty answer means that this line gives no reason to show, so the next one is
            // tried. If none gives one, the general message below is used.
            const std::string reason = spanish_image_message(line, path);
            if (!reason.empty()) {
                return reason;
            }
        }
        return "el fichero está dañado o no es una imagen legible";
    }
    // Both sides count: 3 by 3 is accepted, 2 by 100 is not.
    if (picture.image.rows() < 3 || picture.image.cols() < 3) {
        return "debe tener al menos 3 filas y 3 columnas";
    }
    return "";
}

// A sweep axis in the file's order (the table keeps its keys sorted).
struct Axis {
    std::string name;
    // Points into the reader's table_, so an axis must not outlive the reader.
    const toml::array* values;
    // Where the list stands in the file; read_axes sorts by it.
    toml::source_position at;
};

// A point of the grid: its values, its options and its label ("pop_size=30 p_mut=0.1/0.1").
// `blur_at` is where a mode was last set to 2 (the blur), "FILE:LINE:COLUMN: 'name'", so
// that a setting without the full model is refused there.
struct Setting {
    Parameters params;
    RunOptions options;
    std::string label;
    // Empty while neither mode asks for the blur. Copying a setting copies it too, so a mode set
    // in [base] is still reported there after the sweep has grown the grid.
    std::string blur_at;
};

// Reads one study file into `study`; each step leaves `error` set when it refuses.
class StudyReader {
  public:
    // Keeps references to both strings, so the caller's must live as long as the reader;
    // read_study uses it up within one expression.
    StudyReader(const std::string& path, std::string& error) : path_(path), error_(error) {}

    std::optional<Study> read();

  private:
    bool parse();
    bool check_names();
    bool read_pictures(Study& study);
    bool check_seed();
    bool read_picture(const toml::node& node, const fs::path& folder, Study& study);
    bool read_counts(Study& study);
    bool read_targets(Study& study);
    bool read_base(Setting& base);
    bool read_axes(std::vector<Axis>& axes);
    bool check_size(const Study& study, const std::vector<Axis>& axes);
    bool grid(const Setting& base, const std::vector<Axis>& axes, std::vector<Setting>& settings);
    bool check_blur(const std::vector<Setting>& settings);
    bool label_settings(std::vector<Setting>& settings);
    bool apply_value(const std::string& key, const toml::node& node, Setting& setting);
    bool apply_option(const std::string& key, const toml::node& node, RunOptions& options);
    // Returns false so that a step can set the message and stop in one return statement.
    bool refuse(const std::string& message) {
        error_ = message;
        return false;
    }

    const std::string& path_;
    std::string& error_;
    // Owns the parsed nodes that the axes point to; it must stay unchanged while they are in use.
    toml::table table_;
    // Entry i is the device and inode of study.pictures[i], so both lists have to grow together.
    std::vector<std::pair<dev_t, ino_t>> picture_files_;  // of study.pictures, in order
};

bool StudyReader::parse() {
    // Asked first so that a missing file or a folder gets its own message, and the parser's errors
    // are left for the contents.
    const std::string kind = file_kind(path_);
    if (!kind.empty()) {
        return refuse(path_ + ": el fichero del estudio " + kind);
    }
    try {
        table_ = toml::parse_file(path_);
    } catch (const toml::parse_error& e) {
        return refuse(where(path_, e.source()) + spanish_toml_error(e.description()));
    }
    return true;
}

// Without this check a misspelt name such as "replicate" would be ignored and the study would run
// with the default of 1. Names inside [base] and [sweep] are checked when those tables are read.
bool StudyReader::check_names() {
    for (auto&& [key, node] : table_) {
        const std::string name(key.str());
        if (name != "pictures" && name != "replicates" && name != "seed" && name != "targets" &&
            name != "base" && name != "sweep") {
            return refuse(where(path_, key.source()) + "nombre desconocido '" + name +
                          "' (se esperan pictures, replicates, seed, targets, [base] y [sweep])");
        }
    }
    return true;
}

bool StudyReader::read_pictures(Study& study) {
    const toml::array* pictures = table_["pictures"].as_array();
    if (pictures != nullptr && pictures->empty()) {
        return refuse(where(path_, pictures->source()) +
                      "'pictures' está vacía: el estudio necesita al menos una imagen");
    }
    if (pictures == nullptr) {
        return refuse(path_ + ": falta 'pictures', la lista de imágenes del estudio");
    }
    // Names are relative to the study file and not to the working directory. The path is made
    // absolute first because a bare "study.toml" has an empty parent.
    const fs::path folder = fs::absolute(fs::path(path_)).parent_path();
    for (const toml::node& node : *pictures) {
        if (!read_picture(node, folder, study)) {
            return false;
        }
    }
    return true;
}

// Checks one picture completely before adding it. Name, path, digest and file identity are
// appended together, at the end, so that one index serves all the lists.
bool StudyReader::read_picture(const toml::node& node, const fs::path& folder, Study& study) {
    auto name = node.value<std::string>();
    if (!name || name->empty()) {
        return refuse(where(path_, node.source()) +
                      "cada imagen de 'pictures' es un nombre de fichero");
    }
    const std::string at = where(path_, node.source());
    // An absolute name replaces the folder when joined. The normal form works on the text alone:
    // "/a/b/../f.pgm" becomes "/a/f.pgm".
    const fs::path file = (folder / *name).lexically_normal();
    const std::string kind = file_kind(file.string());
    // A missing file has its own sentence; the other kinds are phrases that complete "la imagen
    // ...".
    if (kind == "no existe") {
        return refuse(at + "no existe la imagen '" + *name + "' (" + file.string() + ")");
    }
    if (!kind.empty()) {
        return refuse(at + "la imagen '" + *name + "' (" + file.string() + ") " + kind);
    }
    // One file under two names (a relative and an absolute one, a link) is one picture.
    struct stat status = {};
    stat(file.c_str(), &status);
    for (std::size_t i = 0; i < study.pictures.size(); ++i) {
        // Device and inode together identify a file whatever path leads to it, so two different
        // spellings are found as well as a repeated one.
        if (picture_files_[i].first == status.st_dev && picture_files_[i].second == status.st_ino) {
            return refuse(at + (study.pictures[i] == *name
                                    ? "la imagen '" + *name + "' está repetida"
                                    : "'" + *name + "' y '" + study.pictures[i] +
                                          "' son la misma imagen (el mismo fichero)"));
        }
    }
    const std::string why = picture_problem(file.string());
    if (!why.empty()) {
        return refuse(at + "no se pudo leer la imagen '" + *name + "': " + why);
    }
    // The name as written goes into the run ids and the path does not, so moving the folder with
    // its pictures keeps the ids.
    study.pictures.push_back(*name);
    study.picture_paths.push_back(file.string());
    study.picture_sha256.push_back(picture_sha256(file.string()));
    picture_files_.emplace_back(status.st_dev, status.st_ino);
    return true;
}

// Every run's seed comes from the study's: without it the runs could not be made again.
bool StudyReader::check_seed() {
    // Only the presence is checked here; read_counts checks the value. read() calls this last, so
    // other errors in the file are reported first.
    if (table_.get("seed") == nullptr) {
        return refuse(path_ +
                      ": falta 'seed', la semilla del estudio (p. ej. seed = 1): de ella salen "
                      "las semillas de todas las ejecuciones, y sin ella el estudio no se "
                      "podría repetir");
    }
    return true;
}

bool StudyReader::read_counts(Study& study) {
    if (const toml::node* node = table_.get("replicates")) {
        // value_exact makes no conversion, so 3.0 is refused where 3 is accepted. A missing
        // 'replicates' leaves the default of 1 from Study.
        auto value = node->value_exact<std::int64_t>();
        if (!value || *value < 1 || *value > 100000) {
            return refuse(where(path_, node->source()) +
                          "'replicates' debe ser un número entero entre 1 y 100000");
        }
        study.replicates = static_cast<int>(*value);
    }
    if (const toml::node* node = table_.get("seed")) {
        auto value = node->value_exact<std::int64_t>();
        // TOML integers are signed 64-bit numbers, so the cast below keeps any value that passes
        // this test.
        if (!value || *value < 0) {
            return refuse(where(path_, node->source()) +
                          "'seed' debe ser un número entero no negativo");
        }
        study.seed = static_cast<std::uint64_t>(*value);
    }
    return true;
}

bool StudyReader::read_targets(Study& study) {
    const toml::node* node = table_.get("targets");
    if (node == nullptr) {
        return true;
    }
    const toml::array* list = node->as_array();
    // Leaving 'targets' out is allowed and keeps the list empty, but writing an empty list is
    // refused.
    bool valid = list != nullptr && !list->empty();
    for (std::size_t i = 0; valid && i < list->size(); ++i) {
        // This form converts, so an integer such as 1 is taken as 1.0.
        const std::optional<double> value = (*list)[i].value<double>();
        // TOML can write inf and nan as numbers, hence the test for a finite value.
        valid = value && std::isfinite(*value) && *value >= 0;
        if (valid) {
            study.targets.push_back(*value);
        }
    }
    if (!valid) {
        return refuse(where(path_, node->source()) +
                      "'targets' debe ser una lista de errores objetivo, números no negativos");
    }
    return true;
}

// Applies one value of an option's name: a boolean, a word or a probability.
bool StudyReader::apply_option(const std::string& key, const toml::node& node,
                               RunOptions& options) {
    std::string text;
    // A name is paired with the TOML type it takes. A wrong type, such as "true" in quotes for
    // modelo_completo, matches no branch and reaches the last one, which says what is expected.
    if (key == "modelo_completo" && node.is_boolean()) {
        text = *node.value<bool>() ? "true" : "false";
    } else if ((key == "restriccion" || key == "inicio") && node.is_string()) {
        text = *node.value<std::string>();
    } else if (key == "p_busqueda_local" && (node.is_integer() || node.is_floating_point())) {
        const double p = *node.value<double>();
        // Written as a negation so that nan, for which both comparisons are false, is refused too.
        if (!(p >= 0.0 && p <= 1.0)) {
            return refuse(where(path_, node.source()) + "'" + key + "' = " + shortest_text(p) +
                          " fuera del intervalo [0, 1]");
        }
        options.p_local_search = p;
        return true;
    } else {
        return refuse(where(path_, node.source()) + "'" + key + "' debe ser " +
                      option_expected(key));
    }
    std::string why;
    // Words and booleans go through the same function that reads the options of a plan, so both
    // accept the same texts.
    if (!set_option_text(options, key, text, why)) {
        return refuse(where(path_, node.source()) + why);
    }
    return true;
}

// Applies one value of a study-file name (a number, or a list for p_cross and p_mut; an
// option's value for an option).
bool StudyReader::apply_value(const std::string& key, const toml::node& node, Setting& setting) {
    // Options leave first because they have no columns. REQUIRES: `key` was accepted by columns_of
    // or is_option_name, as the callers check; the optional below is used without a test.
    if (is_option_name(key)) {
        return apply_option(key, node, setting.options);
    }
    Parameters& params = setting.params;
    const std::vector<std::string> columns = *columns_of(key);
    std::vector<const toml::node*> values;
    // A name with one column takes the node itself. A group needs a list of exactly as many
    // numbers as it has columns, in their order: with p_mut0 and p_mut1, [0.1, 0.2] sets the first
    // to 0.1 and the second to 0.2.
    if (columns.size() == 1) {
        values.push_back(&node);
    } else {
        const toml::array* list = node.as_array();
        if (list == nullptr || list->size() != columns.size()) {
            return refuse(where(path_, node.source()) + "'" + key + "' debe ser una lista de " +
                          std::to_string(columns.size()) + " números");
        }
        for (const toml::node& value : *list) {
            values.push_back(&value);
        }
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const toml::node& value = *values[i];
        const bool real = is_real(columns[i]);
        double number = 0;
        // An integer is good for both types, so a real parameter may be written as 1. The reverse
        // is refused: 30.0 is not accepted for a whole parameter.
        if (value.is_integer()) {
            number = static_cast<double>(*value.value<std::int64_t>());
        } else if (value.is_floating_point() && real) {
            number = *value.value<double>();
        } else {
            return refuse(where(path_, value.source()) + "'" + key + "' debe ser " +
                          (real ? "un número" : "un número entero"));
        }
        // The blur is checked against the setting's options once they are all known.
        if (is_blur_mode_name(columns[i]) && number == 2) {
            // Stored without set_parameter's check. The table gives its keys sorted, so
            // compare_mode arrives before modelo_completo and the option may still be unset.
            set_parameter_value(params, *find_parameter(columns[i]), number);
            setting.blur_at = where(path_, value.source()) + "'" + key + "'";
            continue;
        }
        std::string why;
        if (!set_parameter(params, columns[i], number, why)) {
            return refuse(where(path_, value.source()) + why);
        }
        // A sweep may undo what the base set. With distortion_mode = 2 in [base], an axis value of
        // 0 clears the mark, unless compare_mode is still 2 and needs the full model itself.
        if (is_blur_mode_name(columns[i]) && params.distortion_mode != 2 &&
            params.compare_mode != 2) {
            setting.blur_at.clear();
        }
    }
    return true;
}

bool StudyReader::read_base(Setting& base) {
    const toml::node* node = table_.get("base");
    // [base] may be left out; the setting then keeps the default values.
    if (node == nullptr) {
        return true;
    }
    const toml::table* values = node->as_table();
    if (values == nullptr) {
        return refuse(where(path_, node->source()) + "'base' debe ser una tabla");
    }
    for (auto&& [key, value] : *values) {
        const std::string name(key.str());
        // Has to come before apply_value, which takes the name as known.
        if (!columns_of(name) && !is_option_name(name)) {
            return refuse(where(path_, key.source()) + "nombre desconocido '" + name +
                          "' en [base]");
        }
        if (!apply_value(name, value, base)) {
            return false;
        }
    }
    return true;
}

// The grid's size before any memory is taken for it: refused beyond kMaxPlannedRuns.
bool StudyReader::check_size(const Study& study, const std::vector<Axis>& axes) {
    // Counted in double because a product of many axes could overflow an integer and seem small.
    // With no axes it stays 1, the base alone. Two pictures, axes of 3 and 4 values and 10
    // replicates give 2 × 12 × 10 = 240 runs.
    double settings = 1;
    for (const Axis& axis : axes) {
        settings *= static_cast<double>(axis.values->size());
    }
    const double runs = static_cast<double>(study.pictures.size()) * settings *
                        static_cast<double>(study.replicates);
    if (runs <= static_cast<double>(kMaxPlannedRuns)) {
        return true;
    }
    return refuse(path_ + ": el estudio pide " + printed("%.0f", runs) + " ejecuciones (" +
                  std::to_string(study.pictures.size()) + " imágenes × " +
                  printed("%.0f", settings) + " ajustes × " + std::to_string(study.replicates) +
                  " réplicas); un estudio admite a lo sumo " + std::to_string(kMaxPlannedRuns) +
                  ": reduzca [sweep], 'replicates' o 'pictures', o repártalo en varios estudios");
}

bool StudyReader::read_axes(std::vector<Axis>& axes) {
    const toml::node* node = table_.get("sweep");
    // Without [sweep] there are no axes, and the grid is the base setting alone.
    if (node == nullptr) {
        return true;
    }
    const toml::table* sweep = node->as_table();
    if (sweep == nullptr) {
        return refuse(where(path_, node->source()) + "'sweep' debe ser una tabla");
    }
    for (auto&& [key, value] : *sweep) {
        const std::string name(key.str());
        if (!columns_of(name) && !is_option_name(name)) {
            return refuse(where(path_, value.source()) + "nombre desconocido '" + name +
                          "' en [sweep]");
        }
        const toml::array* list = value.as_array();
        // An empty list is refused because it would multiply the grid by zero and leave no
        // settings.
        if (list == nullptr || list->empty()) {
            return refuse(where(path_, value.source()) + "'" + name +
                          "' en [sweep] debe ser una lista no vacía de valores");
        }
        axes.push_back({name, list, value.source().begin});
    }
    // The column decides between axes on one line, as in an inline table. This order fixes the
    // order of the settings, their labels and the runs.
    std::sort(axes.begin(), axes.end(), [](const Axis& a, const Axis& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
    return true;
}

// The settings: the grid of the sweep's values over the base, the first axis slowest.
bool StudyReader::grid(const Setting& base, const std::vector<Axis>& axes,
                       std::vector<Setting>& settings) {
    // Starts from the base alone, and each axis replaces the list by one as many times longer as
    // it has values. With pop_size = [30, 50] followed by p_mut = [[0.1, 0.1], [0.2, 0.2]] the
    // settings go from 1 to 2 to 4: 30 with both lists, then 50 with both.
    settings = {base};
    for (const Axis& axis : axes) {
        std::vector<Setting> grown;
        for (const Setting& setting : settings) {
            for (const toml::node& value : *axis.values) {
                // A copy for each value, so that the values of one axis do not build on each
                // other.
                Setting next = setting;
                if (!apply_value(axis.name, value, next)) {
                    return false;
                }
                // The label is made from the value as stored and not as written, so 1 and 1.0 for
                // a real parameter give the same label and label_settings finds the repetition.
                std::string text;
                if (is_option_name(axis.name)) {
                    text = option_text(next.options, axis.name);
                } else {
                    const std::vector<std::string> columns = *columns_of(axis.name);
                    for (const std::string& column : columns) {
                        text += (text.empty() ? "" : "/") +
                                shortest_text(find_parameter(column)->get(next.params));
                    }
                }
                next.label += (next.label.empty() ? "" : " ") + axis.name + "=" + text;
                grown.push_back(std::move(next));
            }
        }
        settings = std::move(grown);
    }
    // Only the finished settings can be judged, because a later axis may switch the full model on
    // or change a mode.
    return check_blur(settings) && label_settings(settings);
}

// Mode 2 of distortion_mode or compare_mode is the blur of the full model: refused, where
// it was set, in a setting without it.
bool StudyReader::check_blur(const std::vector<Setting>& settings) {
    for (const Setting& setting : settings) {
        // One setting without the full model is enough to refuse the study, even if others in the
        // sweep have it.
        if (!setting.options.full_model && !setting.blur_at.empty()) {
            return refuse(setting.blur_at +
                          " = 2 (desenfoque) pide el modelo completo: añada modelo_completo = "
                          "true en [base] o en este ajuste");
        }
    }
    return true;
}

bool StudyReader::label_settings(std::vector<Setting>& settings) {
    std::set<std::string> labels;
    for (Setting& setting : settings) {
        // A label is empty only when there are no axes, so "base" names the single setting of a
        // study without a sweep.
        if (setting.label.empty()) {
            setting.label = "base";
        }
        // A list such as [30, 30] gives two equal labels. Their runs would have the same ids, so
        // the study is refused here.
        if (!labels.insert(setting.label).second) {
            return refuse(path_ + ": el ajuste '" + setting.label +
                          "' aparece dos veces en [sweep]");
        }
    }
    return true;
}

std::optional<Study> StudyReader::read() {
    Study study;
    Setting base;
    std::vector<Axis> axes;
    std::vector<Setting> settings;
    // The chain stops at the first refusal, whose message stays in `error`. The order matters:
    // check_size needs the pictures, the replicates and the axes, and must come before grid takes
    // memory; grid needs the base complete.
    if (!parse() || !check_names() || !read_pictures(study) || !read_counts(study) ||
        !read_targets(study) || !read_base(base) || !read_axes(axes) || !check_size(study, axes) ||
        !grid(base, axes, settings) || !check_seed()) {
        return std::nullopt;
    }
    // The runs go by picture, then setting, then replicate, and this is the order in which new
    // ones enter the plan.
    for (std::size_t p = 0; p < study.pictures.size(); ++p) {
        for (const Setting& setting : settings) {
            // The replicate number is part of the id. Going from 3 to 5 replicates adds runs 4 and
            // 5 and leaves the ids of 1 to 3 as they were.
            for (int r = 1; r <= study.replicates; ++r) {
                PlannedRun run;
                run.id = run_id(study.pictures[p], setting.params, r, setting.options);
                run.picture = study.pictures[p];
                run.picture_path = study.picture_paths[p];
                run.picture_sha256 = study.picture_sha256[p];
                run.setting = setting.label;
                run.replicate = r;
                // The seed is drawn from the id, so the id must be set first. It may still change
                // if the plan already uses it.
                run.seed = run_seed(study.seed, run.id);
                run.params = setting.params;
                run.options = setting.options;
                study.runs.push_back(std::move(run));
            }
        }
    }
    return study;
}

}  // namespace

std::optional<Study> read_study(const std::string& path, std::string& error) {
    // The reader and its table end with this statement; the study returned holds its own strings
    // and values.
    return StudyReader(path, error).read();
}

std::string default_study_dir(const std::string& study_path) {
    fs::path path(study_path);
    // Only the last extension is dropped: "/x/mutation.toml" gives "/x/mutation", and "a.b.toml"
    // gives "a.b".
    return (path.parent_path() / path.stem()).string();
}
