// Random: a block of 624 draws made at once.
#include "ga/random.h"

namespace {

constexpr std::uint32_t kSize = 624;
constexpr std::uint32_t kShift = 397;

// The top 15 bits of the tempered output of one word of the state.
__attribute__((always_inline)) inline std::uint16_t tempered_draw(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return static_cast<std::uint16_t>(y >> 17);
}

std::uint32_t twist(std::uint32_t current, std::uint32_t following, std::uint32_t far) {
    const std::uint32_t y = (current & 0x80000000u) | (following & 0x7fffffffu);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
}

// The same integer arithmetic in every version: only the width of the vectors differs.
__attribute__((target_clones("avx2", "default"))) void next_block(std::uint32_t* state,
                                                                  std::uint16_t* draws) {
    std::uint32_t i = 0;
    for (; i < kSize - kShift; ++i) {
        state[i] = twist(state[i], state[i + 1], state[i + kShift]);
    }
    for (; i < kSize - 1; ++i) {
        state[i] = twist(state[i], state[i + 1], state[i - (kSize - kShift)]);
    }
    state[kSize - 1] = twist(state[kSize - 1], state[0], state[kShift - 1]);
    for (i = 0; i < kSize; ++i) {
        draws[i] = tempered_draw(state[i]);
    }
}

}  // namespace

void Random::refill_block(std::uint32_t* state, std::uint16_t* draws) {
    next_block(state, draws);
}

void Random::temper_block(const std::uint32_t* state, std::uint16_t* draws) {
    for (std::uint32_t i = 0; i < kSize; ++i) {
        draws[i] = tempered_draw(state[i]);
    }
}
