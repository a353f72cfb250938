// Genetic: the generation loop of a run, for either kind of population.
//
// The engine stands in layers, each using only those below it: the program (tarnix.*),
// one run as one call (run.*), this loop, the populations (plain_population.*,
// fast_population.*), the chromosome and its operators' helpers (genaux.*), the pictures
// (gengrf.*) and the image layer (image/). The reports (report/) read the run's record
// (run_record.*) and sit below the loop too.
//
// RunState holds what lives for the whole run beside the population, which is replaced
// every generation: the log, the random generator, the clock, the error plot's state,
// what the run writes and who is told of it.
//
// What a population P must provide to be run by this loop (both populations do, in
// their own files):
// - the run's record as its base (RunRecord: parameters, counters, clocks, iteration,
//   end_state, worst_fitness), the input `orig` (framed with 255) and the reference
//   `torig` as Chromosomes; P() is an empty population, and assigning it lets every
//   picture go;
// - start_chromosomes(P&), then add_random_chromosome(P&, chrom_mode, Random&) once per
//   chromosome: the first population;
// - evaluate_population(P&): one evaluation pass (it counts the iteration and sets the
//   best and the worst fitness);
// - select_population(P&, Random&), apply_crossovers(P&, Random&),
//   apply_mutations(P&, Random&): the next generation, drawing in that order;
// - best_fitness(const P&), copy_best_picture(const P&, GrayImage&),
//   copy_best_compared(const P&, GrayImage&) and run_view(const P&): what the loop and
//   the reports read of it;
// - number_pictures, read_chromosome and restore_chromosomes (population_state.h): the
//   population as a saved state holds it, and back.
//
// A run that saves its state (RunState::saving, state_saving.h) saves it at the end of a
// generation, when the next pass is all that remains to be done: the state holds the
// population bred for it, the generator as it stands, and what has been written.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "parameters/config.h"
#include "ga/genaux.h"
#include "image/gray_image.h"
#include "ga/random.h"
#include "report/error_plot.h"
#include "report/log.h"
#include "report/snapshot_writer.h"
#include "state/run_record.h"

// The wall clock in whole seconds.
std::time_t wall_clock();

struct StateSaving;

struct RunState {
    // `record`: told of every result file as it takes its name (output_files.h); none:
    // nobody keeps account. It must outlive the run.
    RunState(Log& log, std::uint32_t seed, NameRecord* record = nullptr)
        : log(log), rng(seed), record(record), writer(true, record) {}

    Log& log;
    Random rng;
    std::time_t (*clock)() = wall_clock;  // tests put a clock of their own here
    ErrorPlot plot;
    int snapshot_index = 0;    // snapshots taken so far: the digit of the next one
    int estimate_pending = 1;  // 1 until the remaining time has been logged
    int gallery_index = -1;    // newest snapshot the progress page shows
    GrayImage picture;         // the picture being written, reused from one write to the next
    // Result files whose last write failed, in the order they first failed.
    std::vector<std::string> unwritten;
    NameRecord* record = nullptr;  // told of every result file's naming
    SnapshotWriter writer;         // the snapshots' files, written beside the run
    bool write_files = true;       // false: the run writes no file at all (a study's run)
    // Told after every evaluation pass: its iteration and the best fitness in it.
    // Empty: nobody is told.
    std::function<void(std::uint32_t iteration, double best_fitness)> evaluated;
    // Told once, when a stopping rule has ended the run, before anything is written or
    // released: the run, its best picture, the input (its frame set to 255) and the
    // reference. Empty: nobody is told.
    std::function<void(const RunView& view, const GrayImage& best, const GrayImage& orig,
                       const GrayImage& torig)>
        finished;
    StateSaving* saving = nullptr;  // none: the run saves no state
};

// Waits for the snapshot being written, if any, and takes in what became of it: the
// console lines of its pictures, the files that could not be written, and the page
// (the galleries advance only when it was written).
void settle_snapshot(RunState& run);

// Notes how writing the result file `file` went (`status` 0: written): a file that
// failed stays in run.unwritten until a later write of it succeeds.
void note_write(RunState& run, int status, const std::string& file);

// The loop and its reports work alike on both populations, Population and
// FastPopulation (P below).

// Builds the first population from `cfg`: reads the input, builds and writes the
// reference image, and draws pop_size random chromosomes, logging each step. Returns
// 0, or -1 after logging why the run cannot start (the engine then exits with -1).
template <class P>
int init_population(const Config& cfg, RunState& run, P& population);

// The blurs of the reference among the starts of --inicio=filtros, by their standard
// deviations in pixels: from the light blur of a little noise to the strong one of much.
inline constexpr double kStartSigmas[] = {0.7, 1.0, 1.5, 2.0};

// The pictures the first chromosomes take for `start` (run_options.h), orig's size and
// framed with 255, their pixels as chromosomes of chrom_mode hold them (clamp_pixel):
// none for the random start; the reference for "referencia" (every chromosome takes
// it); for "filtros" the reference, its 3 x 3 median and its Gaussian blurs of
// kStartSigmas, in that order (the chromosomes past them are random).
std::vector<GrayImage> start_pictures(StartKind start, const GrayImage& reference, int chrom_mode);

// Runs generations until a stopping rule fires, then finishes the run: evaluation,
// bookkeeping and reports, the stopping test and, while the run goes on, selection,
// crossover and mutation, and the saved state when it is due. Returns the process's exit
// status: 0, or 1 when best.tif cannot be written. A run asked to stop (run.saving's
// flag) ends after the generation in hand with its state saved: kStoppedStatus, or 1
// when the state could not be saved; nothing of the end of a run is written then. A run
// that ends on a stopping rule removes its saved state once its files are written.
template <class P>
int run_generations(P& population, RunState& run);

// One evaluation pass as the loop makes it: the first pass starts the run's clock
// (start_clock with run.clock's value), then evaluate_population.
template <class P>
void evaluation_pass(P& population, RunState& run);

// The per-iteration messages, the plot point and, at each tenth of max_iter, a
// snapshot: the best image and its transform, the progress page and the plot.
template <class P>
void iteration_step(P& population, RunState& run);

// The summary lines, best.jpg, best.tif, the final plot and the final page. Returns 0,
// or 1 when best.tif cannot be created (nothing after it is written then).
template <class P>
int finish_run(P& population, RunState& run);

// Reads cfg.image_file into `orig` and frames it with 255. Refuses, with a message, an
// unreadable file, a picture under 3 x 3 and a run that would not fit in the memory the
// process may still take (usable_memory_bytes).
// Returns 0 or -1.
int read_input(const Config& cfg, RunState& run, Chromosome& orig);

// read_input without the messages of a picture read well: for a run that goes on from
// its saved state.
int read_picture(const Config& cfg, RunState& run, Chromosome& orig);

// What a run of the program with these sizes needs at its peak, in bytes, saturating
// instead of overflowing: pop_size distinct pictures in shared tiles, the input and the
// reference with all their bands, and the working pictures of the operators and the
// reports.
std::uint64_t run_memory_bytes(std::uint64_t pop_size, int rows, int cols, int bands);
