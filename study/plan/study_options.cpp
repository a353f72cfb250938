// The run options as the studies name them; see study_options.h.
#include "plan/study_options.h"

#include <cstdlib>

#include "parameters/config.h"
#include "text/number_text.h"

namespace {

// Translates between the fields of RunOptions and the Spanish names and words that stand for them
// in text. option_text writes a field and set_option_text reads the same form back, so a change to
// one needs the matching change in the other. option_fields compares those texts with the ones of
// a default RunOptions and keeps the differences, in the order of option_columns. option_expected
// supplies the part of a refusal that says what the option takes.
constexpr const char* kFullModel = "modelo_completo";
constexpr const char* kRestriction = "restriccion";
constexpr const char* kStart = "inicio";
constexpr const char* kLocalSearch = "p_busqueda_local";

}  // namespace

const std::vector<std::string>& option_columns() {
    static const std::vector<std::string> names = {kFullModel, kRestriction, kStart, kLocalSearch};
    return names;
}

bool is_option_name(const std::string& name) {
    for (const std::string& each : option_columns()) {
        if (each == name) {
            return true;
        }
    }
    return false;
}

std::string option_text(const RunOptions& options, const std::string& name) {
    if (name == kFullModel) {
        return options.full_model ? "true" : "false";
    }
    if (name == kRestriction) {
        return restriction_word(options.restriction);
    }
    if (name == kStart) {
        return start_word(options.start);
    }
    // Reached by elimination, so a new option needs its own branch above or it would print the
    // probability.
    return shortest_text(options.p_local_search);
}

std::string option_expected(const std::string& name) {
    if (name == kFullModel) {
        return "true o false";
    }
    if (name == kRestriction) {
        return "\"laplaciana\" o \"variacion-total\"";
    }
    if (name == kStart) {
        return "\"azar\", \"referencia\" o \"filtros\"";
    }
    return "una probabilidad entre 0 y 1";
}

bool set_option_text(RunOptions& options, const std::string& name, const std::string& text,
                     std::string& error) {
    bool good = false;
    if (name == kFullModel) {
        good = text == "true" || text == "false";
        options.full_model = text == "true";
    } else if (name == kRestriction) {
        good = restriction_from_word(text, options.restriction);
    } else if (name == kStart) {
        good = start_from_word(text, options.start);
    } else if (name == kLocalSearch) {
        // Checked before strtod, which gives 0 for text that is no number, and 0 would pass the
        // range test.
        good = is_real_number(text.c_str());
        if (good) {
            const double p = std::strtod(text.c_str(), nullptr);
            good = p >= 0.0 && p <= 1.0;
            options.p_local_search = p;
        }
    }
    if (!good) {
        error = "'" + name + "' debe ser " + option_expected(name) + ", no '" + text + "'";
    }
    return good;
}

std::vector<std::pair<std::string, std::string>> option_fields(const RunOptions& options) {
    const RunOptions plain;
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& name : option_columns()) {
        const std::string text = option_text(options, name);
        // Compared as text, so one test serves a flag, two words and a number: 0.25 gives "0.25"
        // against "0" and is kept.
        if (text == option_text(plain, name)) {
            continue;
        }
        // TOML strings need quotes, while true and 0.25 stand bare.
        const bool word = name == kRestriction || name == kStart;
        fields.emplace_back(name, word ? "\"" + text + "\"" : text);
    }
    return fields;
}

bool is_blur_mode_name(const std::string& name) {
    return name == "distortion_mode" || name == "compare_mode";
}
