// The run's opt-in options and their command-line words.
#include "parameters/run_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parameters/config.h"

// Compares with a default-built RunOptions, so it follows the defaults if they change.
bool RunOptions::none() const { return *this == RunOptions{}; }

const char* restriction_word(Restriction r) {
    return r == Restriction::total_variation ? "variacion-total" : "laplaciana";
}

// The random case leaves the switch for the final return, which also answers for a value outside
// the enumeration.
const char* start_word(StartKind s) {
    switch (s) {
        case StartKind::reference:
            return "referencia";
        case StartKind::filters:
            return "filtros";
        case StartKind::random:
            break;
    }
    return "azar";
}

// Searches by way of restriction_word, so each spelling is kept in one place. A new restriction
// must be added to this list and to that function. r is left alone when the word is unknown.
bool restriction_from_word(const std::string& word, Restriction& r) {
    for (Restriction each : {Restriction::laplacian, Restriction::total_variation}) {
        if (word == restriction_word(each)) {
            r = each;
            return true;
        }
    }
    return false;
}

// The inverse of start_word, with s unchanged on failure.
bool start_from_word(const std::string& word, StartKind& s) {
    for (StartKind each : {StartKind::random, StartKind::reference, StartKind::filters}) {
        if (word == start_word(each)) {
            s = each;
            return true;
        }
    }
    return false;
}

// Each character is read only if the one before it matched, so a short text is never read past its
// end. The letter is required: "-1", "--" and "--5" are not options.
bool looks_like_option(const char* arg) {
    return arg[0] == '-' && arg[1] == '-' &&
           ((arg[2] >= 'a' && arg[2] <= 'z') || (arg[2] >= 'A' && arg[2] <= 'Z'));
}

namespace {

constexpr const char* kFullModel = "--modelo-completo";
constexpr const char* kRestriction = "--restriccion";
constexpr const char* kStart = "--inicio";
constexpr const char* kLocalSearch = "--busqueda-local";

std::string text_of(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

// Returns the index of the first argument that is not an option, 1 when there are none: for tarnix
// --inicio=azar foto.png it is 2. On -1 error holds the message, and options may already contain
// part of what was read, so it should not be used.
int parse_run_options(int argc, const char* const* argv, RunOptions& options,
                      std::string& error) {
    options = RunOptions{};
    bool seen[4] = {false, false, false, false};
    int i = 1;
    // Options count only before the first other argument; the loop does not look beyond it.
    for (; i < argc && looks_like_option(argv[i]); ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        // Without "=" eq is npos and substr takes the whole argument. Only the first "=" separates
        // name from value.
        const std::string name = arg.substr(0, eq);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : std::string();
        int which = -1;
        bool good = true;
        if (name == kFullModel) {
            which = 0;
            good = !has_value;
            options.full_model = true;
        } else if (name == kRestriction) {
            which = 1;
            good = has_value && restriction_from_word(value, options.restriction);
        } else if (name == kStart) {
            which = 2;
            good = has_value && start_from_word(value, options.start);
        } else if (name == kLocalSearch) {
            which = 3;
            // The form is checked before conversion because strtod alone would also accept "nan",
            // hexadecimal or trailing characters.
            good = has_value && is_real_number(value.c_str());
            if (good) {
                options.p_local_search = std::strtod(value.c_str(), nullptr);
                good = options.p_local_search >= 0.0 && options.p_local_search <= 1.0;
            }
        }
        if (which < 0) {
            error = "Error, la opción '" + arg +
                    "' no es del motor: las opciones son --modelo-completo, "
                    "--restriccion=laplaciana|variacion-total, "
                    "--inicio=azar|referencia|filtros y --busqueda-local=P\n";
            return -1;
        }
        // Comes before the test of the value, so a repeated option is reported as repeated even
        // when its second value is wrong too.
        if (seen[which]) {
            error = "Error, la opción '" + name + "' se da más de una vez\n";
            return -1;
        }
        seen[which] = true;
        if (!good) {
            const char* expected =
                which == 0   ? "no lleva valor"
                : which == 1 ? "vale laplaciana o variacion-total"
                : which == 2 ? "vale azar, referencia o filtros"
                             : "es una probabilidad entre 0 y 1";
            error = "Error, la opción '" + arg + "' no es válida: " + name + " " + expected +
                    "\n";
            return -1;
        }
    }
    return i;
}

// Writes only what differs from the defaults, in a fixed order whatever order was typed, and in
// the form parse_run_options reads.
std::vector<std::string> run_option_texts(const RunOptions& options) {
    std::vector<std::string> texts;
    const RunOptions plain;
    if (options.full_model) texts.emplace_back(kFullModel);
    if (options.restriction != plain.restriction) {
        texts.push_back(std::string(kRestriction) + "=" + restriction_word(options.restriction));
    }
    if (options.start != plain.start) {
        texts.push_back(std::string(kStart) + "=" + start_word(options.start));
    }
    if (options.p_local_search != plain.p_local_search) {
        texts.push_back(std::string(kLocalSearch) + "=" + text_of(options.p_local_search));
    }
    return texts;
}

// Default options give an empty line. No quoting is needed, since none of the texts contains a
// space.
std::string run_options_line(const RunOptions& options) {
    std::string line;
    for (const std::string& text : run_option_texts(options)) {
        line += (line.empty() ? "" : " ") + text;
    }
    return line;
}
