// FastPopulation: the population of a run with shared pictures and exact incremental
// errors. It evolves exactly as the plain Population of plain_population.h does (the same draws
// in the same order, the same pixels, fitness values, best and counts), but a
// generation only does the work of what changes in it:
//
// - chromosomes are pictures of one PictureStore: selection shares pictures instead of
//   copying them, and a written line waits over the shared tiles until enough have
//   gathered to be merged into copies of the tiles they cross;
// - each picture carries its error against the reference as an exact integer sum of
//   squared differences, brought up to date by each written line or pixel; with a
//   nonzero compare_mode that is the error of its neighbour mean, which a change moves
//   only around itself, by the change of the changed pixels' fifths; under the full
//   model's blur (compare_mode 2) it is the error of the blurred picture, and a change
//   moves only the blurred pixels within the blur's radius of it, worked out before and
//   after the change from the pixels within twice the radius;
// - the evaluation pass turns each sum into a fitness: (double)sum / (rows x cols)^2 is
//   bit for bit the double sum of the plain engine, since every partial sum of squared
//   differences is an integer far below 2^53.
//
// Once the store has reached its working size a generation allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ga/full_model.h"
#include "ga/genaux.h"
#include "image/gray_image.h"
#include "ga/random.h"
#include "state/run_record.h"
#include "ga/shared_picture.h"

// The smallest draw d for which rand_above_zero's value 1 - d / 32768 is below a
// probability p, kept for the last p asked: an operator's draws pass exactly from d up.
struct PassingDraw {
    int threshold(double p) {
        // Compared as bits, so that a probability that is not a number is kept too.
        if (std::memcmp(&p, &p_, sizeof p) != 0) {
            p_ = p;
            draw_ = first_passing(p);
        }
        return draw_;
    }
    static int first_passing(double p);

  private:
    double p_ = -1.0;
    int draw_ = Random::kMax + 1;  // none passes, as for p_
};

struct FastPopulation : RunRecord {
    using Id = PictureStore::Id;

    Chromosome orig;          // the input, framed with 255
    Chromosome torig;         // the reference
    GrayImage torig_columns;  // band 0 of torig transposed: its columns as rows
    std::unique_ptr<PictureStore> store;
    std::vector<Id> slot;         // the picture of each chromosome
    std::vector<double> fitness;  // of each slot in the last evaluation pass; read only
                                  // before the next selection, which reorders the slots
    std::vector<double> weight_sum;
    // Of each picture of the store, by its Id: its fitness and 1 / fitness, worked out
    // whenever its error changes, so that the passes over the slots only look them up.
    std::vector<double> picture_fitness, picture_weight;
    // Under the full model's error (eval_function 1, full_model.h): the restriction of
    // each picture, by its Id, kept exactly as the squared error is.
    bool restricted = false;
    std::vector<std::int64_t> picture_restriction;
    // Under the full model's blur (compare_mode 2, full_model.h): its weights. No blurred
    // picture is kept: a change works out the blurred pixels it reaches before and after
    // it, from the pixels around it.
    bool blurred = false;
    std::vector<double> blur_w;
    std::size_t best = 0;
    double scale = 1.0;  // (rows x cols)^2

    // Working memory of the operators, kept from one generation to the next.
    std::vector<Id> next_slot;
    static constexpr int kBuckets = 64;  // of the selection's draws, 512 each
    std::size_t bucket_edge[kBuckets + 1] = {};
    std::vector<std::uint8_t> line[5];
    std::vector<std::uint8_t> window, before, after;
    std::vector<int> shift;
    std::vector<std::uint8_t> near;  // five whole lines, line_room() apart
    GrayImage searched;              // the picture the local search works on
    std::vector<std::uint8_t> patch, blur_before, blur_after;  // around a change, blurred
    BlurScratch blur_scratch;
    BlurNear blur_near{{1.0}};             // the local search's tries through the blur
    std::vector<std::uint8_t> unsearched;  // and its pixels before it
    PassingDraw cross_pass[kCrossoverKinds], mut_pass[kMutationKinds];
};

// Prepares an empty population for chromosomes of orig's size, once orig, torig, the
// parameters and the options are set. The fast population keeps the written operators,
// the local search and, under the full model, the restriction and the blur.
void start_chromosomes(FastPopulation& population);

// Adds a random chromosome, drawn exactly as random_chromosome draws it, filling the
// shared picture in place.
void add_random_chromosome(FastPopulation& population, int chrom_mode, Random& rng);

// A chromosome whose picture is `pixels` (rows x cols, row after row), as a saved state
// holds it; and one that shares the picture of chromosome i.
void add_chromosome(FastPopulation& population, const std::uint8_t* pixels);
void add_chromosome_like(FastPopulation& population, std::size_t i);
// A chromosome whose picture is a copy of `picture` (orig's size, framed): a start.
void add_picture_chromosome(FastPopulation& population, const GrayImage& picture);

// The picture of chromosome i, and the picture it is compared as (as model_transform
// makes it).
void chromosome_image(const FastPopulation& population, std::size_t i, GrayImage& out);
void compared_image(const FastPopulation& population, std::size_t i, GrayImage& out);

// What the loop and the reports read of the population: the best fitness of the last
// pass, copies of the best picture and of the picture it was compared as, the view.
double best_fitness(const FastPopulation& population);
void copy_best_picture(const FastPopulation& population, GrayImage& out);
void copy_best_compared(const FastPopulation& population, GrayImage& out);
RunView run_view(const FastPopulation& population);

// The generation, as for the plain population.
void evaluate_population(FastPopulation& population);
void select_population(FastPopulation& population, Random& rng);
void apply_crossovers(FastPopulation& population, Random& rng);
void cross_chromosomes(FastPopulation& population, int kind, std::size_t i, std::size_t j,
                       Random& rng);
void apply_mutations(FastPopulation& population, Random& rng);
void mutate_chromosome(FastPopulation& population, std::size_t i, int kind, Random& rng);
// The local search of chromosome i, as plain_population.h's: the same pixels, the same
// draws, its error worked out afresh.
void local_search(FastPopulation& population, std::size_t i, Random& rng);
