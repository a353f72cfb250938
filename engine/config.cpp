// Config: the 22 arguments of the command line read into the run's configuration.
#include "config.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "parameter_table.h"

int parse_int(const char* text) {
    // strtol takes no thousands separators in any locale; the int conversion wraps a
    // long value the way atoi does on this platform.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

double parse_real(const char* text) {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, classic);
}

ArgumentsStatus parse_arguments(int argc, const char* const* argv, Config& cfg) {
    cfg = Config();
    if (argc != kEngineArguments + 1) {
        return ArgumentsStatus::wrong_count;
    }
    if (std::strlen(argv[1]) > kMaxImageFileLength) {
        return ArgumentsStatus::name_too_long;
    }
    cfg.image_file = argv[1];
    for (const ParameterInfo& info : numeric_parameters()) {
        const char* text = argv[info.position];
        set_parameter_value(cfg, info,
                            info.type == ParameterType::real ? parse_real(text) : parse_int(text));
    }
    return ArgumentsStatus::complete;
}
