// The run configuration, and the numbers of tarnix's command line as it reads them. The
// command line is read into a Config by the parameter table (parameter_table.h), which
// says which argument fills which field.
#pragma once

#include <cstdint>
#include <string>

#include "ga/operator_counts.h"
#include "parameters/run_options.h"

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
    double p_cross[kCrossoverKinds];
    double p_mut[kMutationKinds];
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
    RunOptions options;  // opt-in, before the picture on the command line
};

// A whole number: an optional sign and decimal digits, nothing before or after, from
// -2147483648 to 4294967295 (a 32-bit int or unsigned; -1 as max_iter is 4294967295).
bool is_whole_number(const char* text);

// A real number: an optional sign, decimal digits with at most one "." among or after
// them (at least one digit), and an optional exponent ("e" or "E", an optional sign and
// digits); nothing before or after, and finite (no "nan", "inf", hexadecimal, ",").
bool is_real_number(const char* text);

// The values of texts those accept: the 32-bit int the number wraps to (as an unsigned
// parameter keeps it), and the nearest double.
int parse_int(const char* text);
double parse_real(const char* text);
