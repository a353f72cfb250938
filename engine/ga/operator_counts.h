// The run's operator kinds and how often each was applied: one 64-bit count per kind,
// as the run, its saved state, the study records and the progress page keep them.
//
// The written kinds are listed once, here, in the order of their probabilities (p_cross,
// p_mut) and of their counts; a new kind is one more name before its list's end (and
// its probability, a row of the parameter table). The opt-in local search is one more
// count after them.
#pragma once

#include <cstdint>
#include <string>

// The crossover kinds, in the order of p_cross.
enum CrossoverKind : int {
    kCrossRowColumnUniform,      // the same row or column of both parents exchanged
    kCrossRowColumnRandom,       // a row or column exchanged for another one
    kCrossArithmeticUniform,     // a line blended with a fixed weight
    kCrossArithmeticNonUniform,  // a line blended with a weight drawn each time
    kCrossoverKinds              // how many
};

// The mutation kinds, in the order of p_mut.
enum MutationKind : int {
    kMutUniform,     // a pixel drawn anew
    kMutNonUniform,  // a pixel moved by a step that shrinks as the run goes on
    kMutationKinds   // how many
};

struct OperatorCounts {
    // How often each kind was applied: 64 bits, as even the longest run (4294967295
    // iterations of the largest population) stays far below their limit.
    std::uint64_t cross_count[kCrossoverKinds] = {};
    std::uint64_t mut_count[kMutationKinds] = {};
    // The local search (--busqueda-local, run_options.h): a line of pixels moved to the
    // values that lower the error most. Opt-in: it stays 0 in a run without it.
    std::uint64_t local_count = 0;

    // The written operators' counts: the crossovers' first, then the mutations'.
    static constexpr int kWritten =
        static_cast<int>(kCrossoverKinds) + static_cast<int>(kMutationKinds);
    // Every count: the written operators', then the local search's.
    static constexpr int kAll = kWritten + 1;

    // Count k of the kAll, and its name in a study's record and runs.csv:
    // cross_count0 .. cross_count3, mut_count0, mut_count1, local_search_count.
    // REQUIRES: 0 <= k < kAll.
    std::uint64_t& at(int k) {
        return k < kCrossoverKinds ? cross_count[k]
               : k < kWritten      ? mut_count[k - kCrossoverKinds]
                                   : local_count;
    }
    std::uint64_t at(int k) const { return const_cast<OperatorCounts&>(*this).at(k); }
    static std::string name(int k) {
        return k < kCrossoverKinds ? "cross_count" + std::to_string(k)
               : k < kWritten      ? "mut_count" + std::to_string(k - kCrossoverKinds)
                                   : "local_search_count";
    }

    std::uint64_t crossovers() const {
        std::uint64_t total = 0;
        for (std::uint64_t count : cross_count) {
            total += count;
        }
        return total;
    }
    std::uint64_t mutations() const {
        std::uint64_t total = 0;
        for (std::uint64_t count : mut_count) {
            total += count;
        }
        return total;
    }

    bool operator==(const OperatorCounts&) const = default;
};
