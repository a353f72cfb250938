// RunRecord: the parameters and the counters of a run, as one plain record.
//
// Both kinds of population carry it (the plain one of plain_population.h and the shared
// one of fast_population.h), and the reports read it without knowing either: the flow
// goes from the generation loop to the populations and the reports, never back.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "parameters/config.h"
#include "ga/operator_counts.h"

// The counts (cross_count, mut_count, local_count) are the record's own fields, as the
// parameters are: the operators count where they are applied.
struct RunRecord : Parameters, OperatorCounts {
    std::string image_file;
    RunOptions options;  // the opt-in options (run_options.h)
    std::time_t start_time = 0;
    std::time_t last_time = 0;
    int end_state = 0;  // 0 running; -1 iteration limit reached; 1 tolerated error reached
    double worst_fitness = 0.0;
    std::uint32_t iteration = 0;

    const OperatorCounts& counts() const { return *this; }
    OperatorCounts& counts() { return *this; }
};

// What the reports show of a run at one moment: the record, the picture's size and the
// fitness of the best chromosome of the last evaluation.
struct RunView {
    const RunRecord& record;
    int rows = 0;
    int cols = 0;
    double best_fitness = 0.0;
};

// Starts the run's time at the clock's value `now`: the first evaluation pass.
void start_clock(RunRecord& record, std::time_t now);

// -1 when the iteration limit is reached, 1 when the best fitness is below the
// tolerated error, 0 otherwise. The limit is tested first.
int stop_test(const RunRecord& record, double best_fitness);

// Iterations per second after e elapsed seconds. A run still within its first second
// counts as one second, so the rate is never infinite.
double iteration_rate(std::uint32_t iteration, long long e);

// The seconds still needed to reach max_iter at that rate; 0 while e is 0.
double remaining_seconds(std::uint32_t max_iter, std::uint32_t iteration, long long e);
