// A population as a saved state holds it, and back: the picture of each chromosome,
// the pictures that chromosomes share held once. For both populations (the plain one
// and the fast one), which go on alike from the same state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ga/fast_population.h"
#include "ga/plain_population.h"
#include "state/saved_state.h"

// Numbers the population's distinct pictures into `saved`: saved.slot[i] is the number of
// chromosome i's picture, saved.pictures how many there are, and holder[k] a chromosome
// that holds picture k. Also sets saved.rows and saved.cols.
void number_pictures(const Population& population, SavedRun& saved,
                     std::vector<std::size_t>& holder);
void number_pictures(const FastPopulation& population, SavedRun& saved,
                     std::vector<std::size_t>& holder);

// The picture of chromosome i, band 0, as rows x cols bytes into `out`.
void read_chromosome(const Population& population, std::size_t i, std::uint8_t* out);
void read_chromosome(const FastPopulation& population, std::size_t i, std::uint8_t* out);

// Gives a population just started (start_chromosomes) the chromosomes of `saved`, in
// their slots, sharing what they shared.
void restore_chromosomes(Population& population, const SavedRun& saved);
void restore_chromosomes(FastPopulation& population, const SavedRun& saved);
