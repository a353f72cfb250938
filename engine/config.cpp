// Config: the 22 arguments of the command line read into the run's configuration.
#include "config.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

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
    if (argc != 23) {
        return ArgumentsStatus::wrong_count;
    }
    if (std::strlen(argv[1]) > kMaxImageFileLength) {
        return ArgumentsStatus::name_too_long;
    }
    cfg.image_file = argv[1];
    cfg.pop_size = static_cast<std::uint32_t>(parse_int(argv[2]));
    cfg.max_iter = static_cast<std::uint32_t>(parse_int(argv[3]));
    cfg.tolerated_error = parse_real(argv[4]);
    cfg.distortion_mode = parse_int(argv[5]);
    cfg.noise_mode = parse_int(argv[6]);
    cfg.chrom_mode = parse_int(argv[7]);
    cfg.compare_mode = parse_int(argv[8]);
    cfg.eval_function = parse_int(argv[9]);
    for (int k = 0; k < 4; ++k) {
        cfg.p_cross[k] = parse_real(argv[10 + k]);
    }
    cfg.arith_const = parse_real(argv[14]);
    cfg.p_mut[0] = parse_real(argv[15]);
    cfg.p_mut[1] = parse_real(argv[16]);
    cfg.mut_exponent = parse_real(argv[17]);
    cfg.distortion_const = parse_real(argv[18]);
    cfg.noise_variance = parse_real(argv[19]);
    cfg.noise_mean = parse_real(argv[20]);
    cfg.compare_const = parse_real(argv[21]);
    cfg.laplace_lambda = parse_real(argv[22]);
    return ArgumentsStatus::complete;
}
