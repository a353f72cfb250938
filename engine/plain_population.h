// The plain population: every chromosome owns its picture. Selection copies whole
// pictures and every evaluation measures every picture in full. The program runs the
// FastPopulation of fast_population.h, which evolves exactly alike; this one is the
// reference the tests and the benchmarks hold it to.
//
// A Population owns its chromosomes, the input image `orig` (its frame set to 255) and
// the reference image `torig` that every candidate is judged against, and carries a
// copy of every run parameter.
#pragma once

#include <cstddef>
#include <vector>

#include "genaux.h"
#include "random.h"
#include "run_record.h"

struct RunState;

struct Population : RunRecord {
    std::vector<Chromosome> chrom;  // pop_size entries
    std::size_t best = 0;           // index in chrom of the best of the last evaluation
    Chromosome orig;
    Chromosome torig;
};

// One evaluation pass: every chromosome's fitness (after the compare_mode transform)
// against torig, then `best` (lowest fitness, lowest index among equals) and
// `worst_fitness`. The first pass starts the clock.
void evaluate_population(Population& population, RunState& run);

// -1 when the iteration limit is reached, 1 when the best fitness is below the
// tolerated error, 0 otherwise.
int stop_test(const Population& population);

// The next generation: slot 0 a copy of the best, every other slot a copy drawn by a
// roulette wheel on 1/fitness. Counters, clocks and parameters carry over.
void select_population(Population& population, Random& rng);

// What the reports see of a population.
RunView run_view(const Population& population);

// What the generation loop needs of the population beside the generation's steps.
void start_chromosomes(Population& population);
void add_random_chromosome(Population& population, int chrom_mode, Random& rng);
double best_fitness(const Population& population);
// Copies of the best picture and of the picture it was compared as.
void copy_best_picture(const Population& population, GrayImage& out);
void copy_best_compared(const Population& population, GrayImage& out);
