// RunRecord: the clock, the stopping rule and the pace of a run, from its record.
#include "state/run_record.h"

void start_clock(RunRecord& record, std::time_t now) {
    record.start_time = now;
    record.last_time = now;
}

int stop_test(const RunRecord& record, double best_fitness) {
    if (record.iteration >= record.max_iter) {
        return -1;
    }
    if (best_fitness < record.tolerated_error) {
        return 1;
    }
    return 0;
}

double iteration_rate(std::uint32_t iteration, long long e) {
    return iteration / (e > 0 ? static_cast<double>(e) : 1.0);
}

double remaining_seconds(std::uint32_t max_iter, std::uint32_t iteration, long long e) {
    // With no whole second gone, iteration / e is unbounded and the estimate is 0.
    if (e <= 0) {
        return 0.0;
    }
    return max_iter / iteration_rate(iteration, e) - static_cast<double>(e);
}
