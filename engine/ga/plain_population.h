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

#include "ga/full_model.h"
#include "ga/genaux.h"
#include "image/gray_image.h"
#include "ga/random.h"
#include "state/run_record.h"

struct Population : RunRecord {
    std::vector<Chromosome> chrom;  // pop_size entries
    std::size_t best = 0;           // index in chrom of the best of the last evaluation
    Chromosome orig;
    Chromosome torig;
};

// One evaluation pass: counts the iteration, then every chromosome's fitness (after the
// compare_mode transform) against torig, then `best` (lowest fitness, lowest index among
// equals) and `worst_fitness`.
void evaluate_population(Population& population);

// The next generation: slot 0 a copy of the best, every other slot a copy drawn by a
// roulette wheel on 1/fitness. Counters, clocks and parameters carry over.
void select_population(Population& population, Random& rng);

// Crossover. For kind 0, 1, 2, 3 in turn and every chromosome i in order, one draw
// decides (below p_cross[kind]) whether i crosses with a partner drawn at random.
void apply_crossovers(Population& population, Random& rng);

// One crossover of `kind` between chromosome i and partner j (j may be i), on a row or
// a column drawn at random. Kinds 0 and 1 exchange interior pixels of a line (kind 0 the
// same line in both, kind 1 a line drawn for each); kinds 2 and 3 blend two lines of i
// and write the results into line r1 of i and of j. Any other kind changes nothing.
void cross_chromosomes(Population& population, int kind, std::size_t i, std::size_t j, Random& rng);

// Mutation. For kind 0, then 1, and every chromosome i in order, one draw decides
// (below p_mut[kind]) whether i mutates.
void apply_mutations(Population& population, Random& rng);

// Changes one interior pixel of chromosome i: kind 0 takes the mean of its eight
// neighbours, kind 1 moves it up or down by a non-uniform step. Any other kind only
// draws the position.
void mutate_chromosome(Population& population, std::size_t i, int kind, Random& rng);

// The local search (--busqueda-local): on a row or a column of interior pixels drawn
// as the crossovers draw theirs, each pixel in turn takes the value that lowers the
// chromosome's error most given its neighbours as they stand, judged by the change of
// the error that pixel alone makes; a pixel no value improves keeps its own, so the error
// never rises. After the two written mutations, one draw per chromosome decides (below
// options.p_local_search) whether it is searched; none is drawn without the option.
void local_search(Population& population, std::size_t i, Random& rng);

// The local search's work on picture x (framed, as a chromosome's) against `reference`
// under the run's error: it draws the line and moves its pixels, runs and flat regions.
// Both populations search through it, so that they move the same pixels. Under the
// full model's blur, `near` (when given: the fast population's) works out each try from
// the sums along the rows kept between tries; without it each blurred pixel the try
// reaches is worked out alone by blurred_at, as the plain population does.
void search_line(GrayImage& x, const GrayImage& reference, const ModelSettings& model,
                 int chrom_mode, Random& rng, BlurNear* near = nullptr);

// The evaluation's settings of the run's error (full_model.h).
ModelSettings model_settings(const RunRecord& record);

// What the reports see of a population.
RunView run_view(const Population& population);

// What the generation loop needs of the population beside the generation's steps.
void start_chromosomes(Population& population);
void add_random_chromosome(Population& population, int chrom_mode, Random& rng);
// A chromosome whose picture is a copy of `picture` (orig's size, framed): a start.
void add_picture_chromosome(Population& population, const GrayImage& picture);
double best_fitness(const Population& population);
// Copies of the best picture and of the picture it was compared as.
void copy_best_picture(const Population& population, GrayImage& out);
void copy_best_compared(const Population& population, GrayImage& out);
