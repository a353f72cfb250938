// The benchmarks' two clocks: wall time and this process's CPU time, read around a piece
// of work, so that every figure comes with its CPU time beside it.
#pragma once

#include <time.h>

#include <chrono>

struct Clocks {
    double wall = 0.0;
    double cpu = 0.0;
};

inline double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `work` once and says how long it took on each clock.
template <class Work>
Clocks timed(Work&& work) {
    const double wall = wall_seconds();
    const double cpu = cpu_seconds();
    work();
    return {wall_seconds() - wall, cpu_seconds() - cpu};
}
