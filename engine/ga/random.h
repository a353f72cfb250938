// The engine's one pseudo-random generator: uniform integers 0..32767.
//
// Every draw of a run (first population, noise, selection, crossover, mutation) comes
// from one Random, seeded once, so a run is fully determined by its seed and its
// arguments. The range is part of the engine's arithmetic: the draws divide by 32767
// and 32768.
//
// The numbers are those of the 32-bit Mersenne Twister (std::mt19937 with the same
// seed), top 15 bits. It is written out here so that a whole block of 624 draws is made
// at once in loops the compiler turns into vector code (random.cpp): a run of the engine
// makes millions of draws to build its first population.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The whole state of a Random, as a saved run keeps it: the generator's 624 words and
// how many draws of the current block have been taken (624: the block is used up).
struct RandomState {
    static constexpr std::uint32_t kWords = 624;
    std::uint32_t words[kWords] = {};
    std::uint32_t taken = kWords;
};

class Random {
  public:
    static constexpr int kMax = 32767;

    explicit Random(std::uint32_t seed = 1) { this->seed(seed); }

    void seed(std::uint32_t seed) {
        state_[0] = seed;
        for (std::uint32_t i = 1; i < kSize; ++i) {
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
        }
        next_ = kSize;
    }

    RandomState state() const {
        RandomState out;
        std::copy(state_, state_ + kSize, out.words);
        out.taken = next_;
        return out;
    }

    // Goes on from a state that state() gave: the same draws follow as would have
    // followed then. False, with nothing changed, for a count of draws past the block.
    bool restore(const RandomState& saved) {
        if (saved.taken > kSize) {
            return false;
        }
        std::copy(saved.words, saved.words + kSize, state_);
        // The draws of a block are its words tempered; a used-up block has none left.
        temper_block(state_, draws_);
        next_ = saved.taken;
        return true;
    }

    // The top 15 bits of the next 32-bit output: 0..32767.
    int next() {
        if (next_ == kSize) {
            refill();
        }
        return draws_[next_++];
    }

    // Hands the next n draws, in order, to use(draws, count), a block at a time: the
    // same numbers as n calls of next(), for loops that take many at once.
    template <class Use>
    void take(std::size_t n, Use&& use) {
        while (n > 0) {
            if (next_ == kSize) {
                refill();
            }
            const std::size_t count = n < kSize - next_ ? n : kSize - next_;
            use(draws_ + next_, count);
            next_ += static_cast<std::uint32_t>(count);
            n -= count;
        }
    }

    // Takes draws until one is at least `threshold` or `n` have been taken, and returns
    // how many were taken, that one included; `reached` tells which ended it. The same
    // numbers as that many calls of next().
    std::size_t take_until(std::size_t n, int threshold, bool& reached) {
        std::size_t taken = 0;
        while (taken < n) {
            if (next_ == kSize) {
                refill();
            }
            const std::uint32_t end =
                static_cast<std::uint32_t>(n - taken < kSize - next_ ? next_ + (n - taken) : kSize);
            const std::uint32_t found = find_at_least(next_, end, threshold);
            if (found < end) {
                taken += found + 1 - next_;
                next_ = found + 1;
                reached = true;
                return taken;
            }
            taken += end - next_;
            next_ = end;
        }
        reached = false;
        return taken;
    }

  private:
    static constexpr std::uint32_t kSize = RandomState::kWords;  // a multiple of 8
    // The first k in [from, end) with draws_[k] >= threshold, or end.
    std::uint32_t find_at_least(std::uint32_t from, std::uint32_t end, int threshold) const {
#if defined(__SSE2__)
        // Eight draws at a time (every draw fits a signed 16-bit lane), from the group
        // of eight that holds `from`; the lanes before `from` are masked off, and a hit
        // at or after `end` counts as none. kSize is a multiple of 8, so no group reads
        // past the block.
        if (threshold > kMax) {
            return end;
        }
        if (threshold <= 0) {
            return from;
        }
        const __m128i below = _mm_set1_epi16(static_cast<short>(threshold - 1));
        std::uint32_t group = from & ~7u;
        unsigned skip = ~0u << (2 * (from - group));
        for (; group < end; group += 8) {
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(draws_ + group));
            const unsigned hits =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(d, below))) & skip;
            skip = ~0u;
            if (hits != 0) {
                const std::uint32_t k = group + (static_cast<unsigned>(__builtin_ctz(hits)) >> 1);
                return k < end ? k : end;
            }
        }
        return end;
#else
        for (std::uint32_t k = from; k < end; ++k) {
            if (draws_[k] >= threshold) {
                return k;
            }
        }
        return end;
#endif
    }

    void refill() {
        refill_block(state_, draws_);
        next_ = 0;
    }

    // The next 624 states and their draws. In random.cpp, built for the machine's widest
    // vectors where it has them.
    static void refill_block(std::uint32_t* state, std::uint16_t* draws);
    // The draws of the block whose words are `state`, without advancing it.
    static void temper_block(const std::uint32_t* state, std::uint16_t* draws);

    std::uint32_t state_[kSize];
    alignas(16) std::uint16_t draws_[kSize];
    std::uint32_t next_ = kSize;
};
