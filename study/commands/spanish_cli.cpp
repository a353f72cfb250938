// CLI11 in Spanish; see spanish_cli.h.
#include "commands/spanish_cli.h"

#include <sys/stat.h>

#include <regex>

// Call it before adding sub-commands: CLI11 hands a new sub-command its parent's formatter, option
// defaults and help flag at creation, so one added earlier would miss the defaults and the flag
// set here.
void speak_spanish(CLI::App& app) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Uso");
    formatter->label("OPTIONS", "OPCIONES");
    formatter->label("Options", "Opciones");
    formatter->label("Positionals", "Argumentos");
    formatter->label("SUBCOMMAND", "ORDEN");
    formatter->label("SUBCOMMANDS", "ORDENES");
    formatter->label("Subcommands", "Órdenes");
    formatter->label("REQUIRED", "OBLIGATORIO");
    formatter->label("TEXT", "TEXTO");
    formatter->label("UINT", "ENTERO");
    formatter->label("INT", "ENTERO");
    formatter->label("FLOAT", "NÚMERO");
    formatter->column_width(32);
    // Set before the help flag is made again below, because defaults reach only options created
    // afterwards; in the other order --help would stay under the English group.
    app.option_defaults()->group("Opciones");
    app.set_help_flag("-h,--help", "Muestra esta ayuda y termina");
}

void label_in_spanish(CLI::App& app, const std::string& type_name) {
    // CLI11 names an option's value by its type and its validators' names:
    // "TEXT:CARPETA", "INT:[1 - 4096]". The validators' names are Spanish already.
    const std::size_t colon = type_name.find(':');
    // A type with no validator, such as "TEXT", already has its label from speak_spanish.
    if (colon == std::string::npos) {
        return;
    }
    const std::string what = type_name.substr(colon + 1);
    // The leading bracket is the mark of number_between's name. A range alone does not say what
    // kind of value it takes, so ENTERO goes before it; "INT:POSITIVO" becomes just "POSITIVO".
    const bool range = !what.empty() && what.front() == '[';
    // The label is keyed by the whole type name, since that is the string the formatter looks up
    // when it prints the option.
    app.get_formatter()->label(type_name, range ? "ENTERO " + what : what);
}

namespace {

// A message form and its Spanish wording. The pattern has to cover the entire message, and the
// first entry that matches wins, so a broad pattern placed early would hide the narrower ones
// after it: "(.*) is required" would also take "A subcommand is required".
struct Translation {
    std::regex pattern;
    const char* spanish;  // $1, $2 ... from the pattern
};

// CLI11's messages (2.x), the most specific first.
const Translation kTranslations[] = {
    {std::regex("A subcommand is required"),
     "falta la orden: plan, run, run-one, replay, report, jobs, slurm o evaluate"},
    {std::regex("Requires at least (\\d+) subcommands"), "faltan órdenes: se esperan al menos $1"},
    {std::regex("(.*) is required"), "falta $1"},
    {std::regex("The following arguments? (?:was|were) not expected: (.*)"),
     "argumentos de más: $1"},
    {std::regex("Could not convert: (.*) = (.*)"), "valor no válido para $1: $2"},
    {std::regex("Could not convert: (.*)"), "valor no válido: $1"},
    {std::regex("The value (.*) is not an allowed value for (.*)"),
     "$1 no es un valor admitido para $2"},
    {std::regex("(.*): too many inputs for a flag"), "$1 no lleva valor"},
    {std::regex("(.*): Should be true/false or a number"), "$1 espera true, false o un número"},
    {std::regex("(.*): (\\d+) required (.*) missing"), "a $1 le falta su valor ($3)"},
    {std::regex("(.*): At least (\\d+) required but received (\\d+)"),
     "$1 espera al menos $2 valores y recibió $3"},
    {std::regex("(.*): At Most (\\d+) required but received (\\d+)"),
     "$1 espera a lo sumo $2 valores y recibió $3"},
    {std::regex("Expected exactly (\\d+) arguments to (.*), got (\\d+)"),
     "$2 espera $1 valores y recibió $3"},
    {std::regex("Expected at least (\\d+) arguments to (.*), got (\\d+)"),
     "$2 espera al menos $1 valores y recibió $3"},
    {std::regex("(.*) requires (.*)"), "$1 necesita $2"},
    {std::regex("(.*) excludes (.*)"), "$1 no puede ir con $2"},
    {std::regex("(.*): Directory does not exist: (.*)"), "$1: no existe la carpeta '$2'"},
    {std::regex("(.*): Directory is actually a file: (.*)"),
     "$1: '$2' es un fichero, no una carpeta"},
    {std::regex("(.*): Value (.*) not in range (.*) to (.*)"),
     "$1: $2 está fuera del intervalo [$3, $4]"},
    {std::regex("(.*): Value (.*) could not be converted.*"), "$1: $2 no es un número válido"},
    {std::regex("(.*): (.*)"), "$1: $2"},  // a validator of ours speaks Spanish already
};

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// gives false.
bool is_folder(const std::string& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `text` as a whole number, or false.
bool whole_number(const std::string& text, long long& value) {
    // used receives how many characters stoll consumed: for "12abc" it is 2 against a size of 5,
    // so the text is refused.
    std::size_t used = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        // stoll throws on text with no leading number, the empty string included, and on values
        // beyond long long; value then keeps what it had.
        return false;
    }
    return used == text.size();
}

}  // namespace

std::string spanish(const CLI::Error& error) {
    // A named copy, because match keeps iterators into this string until format has run.
    const std::string what = error.what();
    std::smatch match;
    for (const Translation& t : kTranslations) {
        if (std::regex_match(what, match, t.pattern)) {
            // Puts the captured groups into the wording: "STUDY is required" gives "falta STUDY".
            return match.format(t.spanish);
        }
    }
    // A message no pattern knows is still shown, in CLI11's own words inside a Spanish phrase.
    return "orden no válida (" + what + ")";
}

// As CLI11 expects of a validator, the function returns an empty string to accept the value and
// the reason to refuse it. The name given last shows up in the help after the option's type, where
// label_in_spanish picks it up.
CLI::Validator existing_folder() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            struct stat status = {};
            // Tested apart from is_folder so that a missing path and a path to something else get
            // different messages.
            if (stat(path.c_str(), &status) != 0) {
                return "no existe la carpeta '" + path + "'";
            }
            return is_folder(path) ? "" : "'" + path + "' no es una carpeta";
        },
        "CARPETA");
}

// Zero, negatives and text that is not entirely a number are refused. The only upper bound here is
// that of long long; fitting the option's own type is left to CLI11's conversion.
CLI::Validator positive_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            long long value = 0;
            return whole_number(text, value) && value > 0
                       ? ""
                       : "'" + text + "' no es un número entero positivo";
        },
        "POSITIVO");
}

// Both ends are included: with 1 and 4096, "4096" passes and "4097" does not. The bounds are
// captured by value because the validator outlives this call. Keep the name's opening bracket,
// which label_in_spanish relies on to recognise a range.
CLI::Validator number_between(int low, int high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            long long value = 0;
            return whole_number(text, value) && value >= low && value <= high
                       ? ""
                       : "'" + text + "' debe ser un número entero entre " + std::to_string(low) +
                             " y " + std::to_string(high);
        },
        "[" + std::to_string(low) + " - " + std::to_string(high) + "]");
}
