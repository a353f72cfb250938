// Genetic: the population of a run and its life cycle.
//
// A Population owns its chromosomes, the input image `orig` (its frame set to 255) and
// the reference image `torig` that every candidate is judged against, and carries a
// copy of every run parameter. RunState holds what lives for the whole process beside
// the population, which is replaced every generation: the log, the random generator
// and the error plot's state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "genaux.h"
#include "image/gray_image.h"
#include "random.h"
#include "report/log.h"

struct Population : Parameters {
    std::vector<Chromosome> chrom;  // pop_size entries
    std::size_t best = 0;           // index in chrom of the best of the last evaluation
    Chromosome orig;
    Chromosome torig;
    std::string image_file;
    int cross_count[4] = {};
    int mut_count[2] = {};
    std::time_t start_time = 0;
    std::time_t last_time = 0;
    int end_state = 0;  // 0 running; -1 iteration limit reached; 1 tolerated error reached
    double worst_fitness = 0.0;
    std::uint32_t iteration = 0;
};

struct RunState {
    RunState(Log& log, std::uint32_t seed) : log(log), rng(seed) {}

    Log& log;
    Random rng;
    GrayImage plot_image;  // the error plot, 200 rows x 400 columns
    double plot_ref = 0.0;
    int snapshot_index = 0;
    int estimate_pending = 1;
    int gallery_index = -1;
};

// Builds the first population from `cfg`: reads the input, builds and writes the
// reference image, and draws pop_size random chromosomes, logging each step. Returns
// 0, or -1 after logging why the run cannot start (the engine then exits with -1).
int init_population(const Config& cfg, RunState& run, Population& population);

// Reads cfg.image_file into `orig` and frames it with 255. Refuses, with a message, an
// unreadable file, a picture under 3 x 3 and a run that would not fit in memory.
// Returns 0 or -1.
int read_input(const Config& cfg, RunState& run, Chromosome& orig);

// What a run with these sizes needs at its peak (two populations during selection, the
// reference images, the transform of one candidate, the error plot), in bytes,
// saturating instead of overflowing.
std::uint64_t run_memory_bytes(std::uint64_t pop_size, int rows, int cols, int bands);

// The machine's physical memory in bytes.
std::uint64_t physical_memory_bytes();
