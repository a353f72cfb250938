// The run's opt-in options: the full degradation and error model, where the search
// starts and the local-search mutation. They come before the picture on tarnix's command
// line; without any of them a run is exactly the run of the 22 arguments alone.
#pragma once

#include <string>
#include <vector>

// The restriction the full model's error adds to the squared error, weighted by
// laplace_lambda.
enum class Restriction {
    laplacian,        // the squared Laplacian ("laplaciana", the default)
    total_variation,  // the sum of absolute differences of neighbours ("variacion-total")
};

// Where the search starts.
enum class StartKind {
    random,     // the random population ("azar", the default)
    reference,  // every candidate the reference ("referencia")
    filters,    // the reference, its 3 x 3 median, its Gaussian blur, random ones ("filtros")
};

struct RunOptions {
    // --modelo-completo: eval_function 1 adds laplace_lambda times the restriction, and
    // mode 2 of distortion_mode and compare_mode is a real Gaussian blur.
    bool full_model = false;
    Restriction restriction = Restriction::laplacian;  // --restriccion=
    StartKind start = StartKind::random;               // --inicio=
    double p_local_search = 0.0;                        // --busqueda-local=P, in [0, 1]

    // True when every option has its default: the run is the written one.
    bool none() const;
    bool operator==(const RunOptions&) const = default;
};

// The words of the command line and of study files for each choice.
const char* restriction_word(Restriction r);  // "laplaciana", "variacion-total"
const char* start_word(StartKind s);          // "azar", "referencia", "filtros"
bool restriction_from_word(const std::string& word, Restriction& r);
bool start_from_word(const std::string& word, StartKind& s);

// Reads the options at the head of argv[1..argc): every argument that begins with "--"
// before the first one that does not. Returns the index of the first argument after the
// options (the picture's), or -1 with `error` set to a Spanish message when an option is
// unknown, repeated or has a bad value. An option after the picture is not read here; the
// caller refuses it (looks_like_option).
int parse_run_options(int argc, const char* const* argv, RunOptions& options,
                      std::string& error);

// True for an argument that reads as an option ("--" and a letter).
bool looks_like_option(const char* arg);

// The options as tarnix's arguments, in a fixed order, each only when it is not its
// default: empty for the written run. For replay, the cluster scripts and the window.
std::vector<std::string> run_option_texts(const RunOptions& options);

// run_option_texts one space apart, as the log and the progress page show them.
std::string run_options_line(const RunOptions& options);
