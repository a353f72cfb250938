// The table of the engine's parameters; see parameter_table.h.
#include "parameters/parameter_table.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// As a bound it leaves that end open to finite values only, since parameter_accepts refuses an
// infinite real.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A double holds every 32-bit integer exactly, so comparisons with these limits involve no
// rounding.
constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;
constexpr double kCountMax = 4294967295.0;

// A count read as the engine reads it: a negative value wraps, as atoi's int does when
// kept unsigned.
std::uint32_t as_count(double value) {
    // Converting a negative double straight to an unsigned type is undefined. Going through a
    // 64-bit integer makes the second cast wrap modulo 2^32: -1 becomes 4294967295.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// The fractional defaults are single-precision values widened to double.
constexpr double widened(float value) {
    // widened(0.02f) is 0.019999999552965164, not the double nearest 0.02, so writing a plain 0.02
    // in a row would change that default.
    return static_cast<double>(value);
}

using P = Parameters;
using T = ParameterType;

// clang-format off
constexpr ParameterInfo kParameters[] = {
    {"image_file", "Imagen", T::text, 0, 0, 0, 1, "", 0, nullptr, nullptr},
    {"pop_size", "Tama\u00f1o de poblaci\u00f3n", T::count, 60, 1, 1000000, 2, "60", 0,
     [](const P& p) -> double { return p.pop_size; },
     [](P& p, double v) { p.pop_size = as_count(v); }},
    {"max_iter", "Max. Iteraciones", T::count, 1000, 1, kCountMax, 3, "4000", 0,
     [](const P& p) -> double { return p.max_iter; },
     [](P& p, double v) { p.max_iter = as_count(v); }},
    {"tolerated_error", "Error tolerado", T::real, widened(0.02f), 0, kInf, 4, "0.1", 0,
     [](const P& p) -> double { return p.tolerated_error; },
     [](P& p, double v) { p.tolerated_error = v; }},
    {"distortion_mode", "Distorsi\u00f3n de la imagen original", T::integer, 0, 0, 1, 5, "0", 3,
     [](const P& p) -> double { return p.distortion_mode; },
     [](P& p, double v) { p.distortion_mode = static_cast<int>(v); }},
    {"noise_mode", "Ruido", T::integer, 1, 0, 1, 6, "0", 2,
     [](const P& p) -> double { return p.noise_mode; },
     [](P& p, double v) { p.noise_mode = static_cast<int>(v); }},
    {"chrom_mode", "Cromosomas", T::integer, 0, 0, 2, 7, "0", 3,
     [](const P& p) -> double { return p.chrom_mode; },
     [](P& p, double v) { p.chrom_mode = static_cast<int>(v); }},
    {"compare_mode", "Comparaci\u00f3n", T::integer, 0, 0, 1, 8, "0", 3,
     [](const P& p) -> double { return p.compare_mode; },
     [](P& p, double v) { p.compare_mode = static_cast<int>(v); }},
    {"eval_function", "Funci\u00f3n de evaluaci\u00f3n", T::integer, 0, kIntMin, kIntMax, 9, "0", 2,
     [](const P& p) -> double { return p.eval_function; },
     [](P& p, double v) { p.eval_function = static_cast<int>(v); }},
    {"p_cross0", "Cruce F/C uniforme", T::real, widened(0.05f), 0, 1, 10, "0.05", 0,
     [](const P& p) -> double { return p.p_cross[0]; },
     [](P& p, double v) { p.p_cross[0] = v; }},
    {"p_cross1", "Cruce F/C aleatorio", T::real, widened(0.05f), 0, 1, 11, "0.05", 0,
     [](const P& p) -> double { return p.p_cross[1]; },
     [](P& p, double v) { p.p_cross[1] = v; }},
    {"p_cross2", "Cruce aritm\u00e9tico uniforme", T::real, widened(0.02f), 0, 1, 12, "0.02", 0,
     [](const P& p) -> double { return p.p_cross[2]; },
     [](P& p, double v) { p.p_cross[2] = v; }},
    {"p_cross3", "Cruce aritm\u00e9tico no uniforme", T::real, widened(0.02f), 0, 1, 13, "0.02", 0,
     [](const P& p) -> double { return p.p_cross[3]; },
     [](P& p, double v) { p.p_cross[3] = v; }},
    {"arith_const", "Const. del cruce aritm\u00e9tico", T::real, 0.5, -kInf, kInf, 14, "0.5", 0,
     [](const P& p) -> double { return p.arith_const; },
     [](P& p, double v) { p.arith_const = v; }},
    {"p_mut0", "Mutaci\u00f3n uniforme", T::real, widened(0.007f), 0, 1, 15, "0.007", 0,
     [](const P& p) -> double { return p.p_mut[0]; },
     [](P& p, double v) { p.p_mut[0] = v; }},
    {"p_mut1", "Mutaci\u00f3n no uniforme", T::real, widened(0.007f), 0, 1, 16, "0.007", 0,
     [](const P& p) -> double { return p.p_mut[1]; },
     [](P& p, double v) { p.p_mut[1] = v; }},
    {"mut_exponent", "Const. de la mutaci\u00f3n no uniforme", T::real, 0.5, 0, kInf, 17, "0.1", 0,
     [](const P& p) -> double { return p.mut_exponent; },
     [](P& p, double v) { p.mut_exponent = v; }},
    {"distortion_const", "a de la distorsi\u00f3n", T::real, widened(7.9f), -kInf, kInf, 18,
     "7.0", 0,
     [](const P& p) -> double { return p.distortion_const; },
     [](P& p, double v) { p.distortion_const = v; }},
    {"noise_variance", "\u03c3 del ruido", T::real, widened(0.1f), 0, kInf, 19, "0.1", 0,
     [](const P& p) -> double { return p.noise_variance; },
     [](P& p, double v) { p.noise_variance = v; }},
    {"noise_mean", "\u03bc del ruido", T::real, 0.0, -kInf, kInf, 20, "0.0", 0,
     [](const P& p) -> double { return p.noise_mean; },
     [](P& p, double v) { p.noise_mean = v; }},
    {"compare_const", "a de la comparaci\u00f3n", T::real, 7.0, -kInf, kInf, 21, "7.0", 0,
     [](const P& p) -> double { return p.compare_const; },
     [](P& p, double v) { p.compare_const = v; }},
    {"laplace_lambda", "\u03bb de la restricci\u00f3n laplaciana", T::real, 3.0, -kInf, kInf, 22,
     "3.0", 0,
     [](const P& p) -> double { return p.laplace_lambda; },
     [](P& p, double v) { p.laplace_lambda = v; }},
};
// clang-format on

constexpr std::size_t kCount = sizeof kParameters / sizeof kParameters[0];
// A row added or removed without changing kEngineArguments stops the build here.
static_assert(kCount == kEngineArguments, "one row for each of tarnix's arguments");

// Evaluated while compiling. The order matters because parameter_at turns a position into an index
// without searching: row i must hold position i + 1.
constexpr bool in_command_line_order() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kParameters[i].position != static_cast<int>(i) + 1) {
            return false;
        }
    }
    // numeric_parameters drops row 0 and calls get and set on the others, so the picture, whose
    // two accessors are null, has to be that row.
    return kParameters[0].type == ParameterType::text;
}
static_assert(in_command_line_order(), "the rows follow tarnix's positions, the picture first");

}  // namespace

// The fields have no initialisers of their own, so the table's setters are what gives them values.
// A field added to Parameters without a row would stay uninitialised. The table is a compile-time
// constant, so this also works for objects built before main.
Parameters::Parameters() {
    for (const ParameterInfo& info : numeric_parameters()) {
        info.set(*this, info.default_value);
    }
}

// The span views the static table, so it and pointers to its rows stay valid for the whole run.
std::span<const ParameterInfo> parameter_table() {
    return kParameters;
}

std::span<const ParameterInfo> numeric_parameters() {
    return parameter_table().subspan(1);
}

// Compares whole names, case included: "p_cross" finds nothing because the rows are p_cross0 to
// p_cross3. The result points into the table itself, so the caller must not free it and has to
// test it for null.
const ParameterInfo* find_parameter(const std::string& name) {
    for (const ParameterInfo& info : kParameters) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

// The assert disappears when NDEBUG is defined, so keeping the position in range is up to the
// caller.
const ParameterInfo& parameter_at(int position) {
    assert(position >= 1 && position <= kEngineArguments);
    return kParameters[position - 1];
}

bool parameter_accepts(const ParameterInfo& info, double value) {
    // Infinity needs its own test for reals because a range such as noise_mean's is open at both
    // ends and would let it through. For counts and integers the finite limits below turn it away.
    if (std::isnan(value) || (info.type == ParameterType::real && std::isinf(value))) {
        return false;
    }
    // Refuses fractions such as 2.5 for a count or an integer, which the setters would otherwise
    // cut off silently.
    if (info.type != ParameterType::real && value != std::floor(value)) {
        return false;
    }
    return value >= info.min && value <= info.max;
}

std::string parameter_text(const Parameters& params, const ParameterInfo& info) {
    assert(info.get != nullptr);
    char text[40];
    // Seventeen significant digits identify any double, so 0.1 is written as 0.10000000000000001.
    // "%.0f" writes a count such as 4294967295 without an exponent. Both fit easily in the 40
    // characters.
    std::snprintf(text, sizeof text, info.type == ParameterType::real ? "%.17g" : "%.0f",
                  info.get(params));
    return text;
}

// The range is not checked here; a caller that wants it kept asks parameter_accepts first.
void set_parameter_value(Parameters& params, const ParameterInfo& info, double value) {
    assert(info.set != nullptr);
    info.set(params, value);
}

// Element i belongs at argv[i + 1]. The opt-in options in cfg.options are not included;
// run_option_texts writes those.
std::vector<std::string> engine_argument_texts(const Config& cfg) {
    std::vector<std::string> texts = {cfg.image_file};
    for (const ParameterInfo& info : numeric_parameters()) {
        texts.push_back(parameter_text(cfg, info));
    }
    return texts;
}

ArgumentsStatus parse_arguments(int argc, const char* const* argv, Config& cfg,
                                std::string* error) {
    // This replaces the whole Config, options included, so options must be stored in it after this
    // call, not before.
    cfg = Config();
    // The extra one is the program's name. The test comes before any use of argv, as the positions
    // read below exist only when the count is right.
    if (argc != kEngineArguments + 1) {
        return ArgumentsStatus::wrong_count;
    }
    if (std::strlen(argv[1]) > kMaxImageFileLength) {
        return ArgumentsStatus::name_too_long;
    }
    // The first pass only checks and the second stores, so a bad number at position 9 cannot leave
    // positions 2 to 8 filled in. error is written only in this loop; the two returns above leave
    // it as it was.
    for (const ParameterInfo& info : numeric_parameters()) {
        const char* text = argv[info.position];
        const bool real = info.type == ParameterType::real;
        if (real ? !is_real_number(text) : !is_whole_number(text)) {
            if (error != nullptr) {
                *error = "Error, el argumento " + std::to_string(info.position) + " (" + info.name +
                         ") no es " +
                         (real ? "un número real (cifras con punto decimal o con exponente; "
                                 "sin coma)"
                               : "un número entero de -2147483648 a 4294967295 (solo cifras, "
                                 "con un signo delante si acaso)") +
                         ": '" + text + "'\n";
            }
            cfg = Config();
            return ArgumentsStatus::bad_number;
        }
    }
    cfg.image_file = argv[1];
    // Both branches become a double. "4294967295" for max_iter goes through parse_int as -1,
    // reaches the setter as -1.0 and wraps back to 4294967295 in as_count. Ranges are not applied.
    for (const ParameterInfo& info : numeric_parameters()) {
        const char* text = argv[info.position];
        set_parameter_value(cfg, info,
                            info.type == ParameterType::real ? parse_real(text) : parse_int(text));
    }
    return ArgumentsStatus::complete;
}
