// The run configuration: built once from the engine's 22 arguments, or from the
// built-in defaults when the argument count is not 22.
#pragma once

#include <cstdint>
#include <string>

// The run's parameters, in the order the population carries them.
struct Parameters {
    std::uint32_t pop_size = 60;
    std::uint32_t max_iter = 1000;
    // The fractional defaults are single-precision values widened to double.
    double tolerated_error = static_cast<double>(0.02f);
    int distortion_mode = 0;
    int noise_mode = 1;
    int chrom_mode = 0;
    int compare_mode = 0;
    int eval_function = 0;
    double p_cross[4] = {static_cast<double>(0.05f), static_cast<double>(0.05f),
                         static_cast<double>(0.02f), static_cast<double>(0.02f)};
    double p_mut[2] = {static_cast<double>(0.007f), static_cast<double>(0.007f)};
    double arith_const = 0.5;
    double mut_exponent = 0.5;
    double distortion_const = static_cast<double>(7.9f);
    double noise_variance = static_cast<double>(0.1f);
    double noise_mean = 0.0;
    double compare_const = 7.0;
    double laplace_lambda = 3.0;
};

struct Config : Parameters {
    std::string image_file = "prueba.jpg";
};

// The longest image name the engine takes.
constexpr std::size_t kMaxImageFileLength = 1023;

enum class ArgumentsStatus {
    complete,       // all 22 positions came from the command line
    wrong_count,    // the defaults apply
    name_too_long,  // position 1 exceeds kMaxImageFileLength: the run must not start
};

// Fills `cfg` from argv (argc counts the program's own name). Integers are read like
// atoi and reals like atof in the classic locale, whatever the process's locale.
ArgumentsStatus parse_arguments(int argc, const char* const* argv, Config& cfg);

int parse_int(const char* text);
double parse_real(const char* text);
