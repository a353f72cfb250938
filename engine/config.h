// The run configuration: built once from the engine's 22 arguments, or from the
// built-in defaults when the argument count is not 22. Which argument fills which field
// is the parameter table's (parameter_table.h).
#pragma once

#include <cstdint>
#include <string>

// The run's parameters, in the order the population carries them. Their defaults, ranges
// and places on the command line are the rows of parameter_table.h; the constructor
// gives each its default.
struct Parameters {
    Parameters();

    std::uint32_t pop_size;
    std::uint32_t max_iter;
    double tolerated_error;
    int distortion_mode;
    int noise_mode;
    int chrom_mode;
    int compare_mode;
    int eval_function;
    double p_cross[4];
    double p_mut[2];
    double arith_const;
    double mut_exponent;
    double distortion_const;
    double noise_variance;
    double noise_mean;
    double compare_const;
    double laplace_lambda;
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
