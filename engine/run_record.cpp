#include "run_record.h"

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
