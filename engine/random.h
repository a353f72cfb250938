// The engine's one pseudo-random generator: uniform integers 0..32767.
//
// Every draw of a run (first population, noise, selection, crossover, mutation) comes
// from one Random, seeded once, so a run is fully determined by its seed and its
// arguments. The range is part of the engine's arithmetic: the draws divide by 32767
// and 32768.
#pragma once

#include <cstdint>
#include <random>

class Random {
  public:
    static constexpr int kMax = 32767;

    explicit Random(std::uint32_t seed = 1) : engine_(seed) {}
    void seed(std::uint32_t seed) { engine_.seed(seed); }

    // The top 15 bits of a 32-bit Mersenne Twister output: 0..32767.
    int next() { return static_cast<int>(engine_() >> 17); }

  private:
    std::mt19937 engine_;
};
