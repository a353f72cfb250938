// Genetic: the generation loop of a run, for either kind of population.
//
// RunState holds what lives for the whole run beside the population, which is replaced
// every generation: the log, the random generator, the error plot's state and what the
// run writes. The populations themselves are in plain_population.h (the plain one, the
// reference) and fast_population.h (the one the program runs).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "config.h"
#include "genaux.h"
#include "image/gray_image.h"
#include "plain_population.h"
#include "random.h"
#include "report/error_plot.h"
#include "report/log.h"
#include "report/snapshot_writer.h"
#include "run_record.h"

// The wall clock in whole seconds.
std::time_t wall_clock();

// What a run writes into its working directory: every file of the program, or none
// (a study keeps records of its own).
enum class RunFiles { all, none };

// Who watches a run from outside the loop, told of each evaluation pass and of the end.
class RunWatcher {
  public:
    virtual ~RunWatcher() = default;
    // After every evaluation pass: its iteration and the best fitness in it.
    virtual void evaluated(std::uint32_t iteration, double best_fitness) = 0;
    // Once, when a stopping rule has ended the run, before anything is written or
    // released: the run, its best picture, the input (its frame set to 255) and the
    // reference.
    virtual void finished(const RunView& view, const GrayImage& best, const GrayImage& orig,
                          const GrayImage& torig) = 0;
};

struct RunState {
    RunState(Log& log, std::uint32_t seed) : log(log), rng(seed) {}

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
    SnapshotWriter writer;  // the snapshots' files, written beside the run
    RunFiles files = RunFiles::all;
    RunWatcher* watcher = nullptr;  // none: nobody watches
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

// Runs generations until a stopping rule fires, then finishes the run: evaluation,
// bookkeeping and reports, the stopping test and, while the run goes on, selection,
// crossover and mutation. Returns the process's exit status: 0, or 1 when best.tif
// cannot be written.
template <class P>
int run_generations(P& population, RunState& run);

// The per-iteration messages, the plot point and, at each tenth of max_iter, a
// snapshot: the best image and its transform, the progress page and the plot.
template <class P>
void iteration_step(P& population, RunState& run);

// -1 when the iteration limit is reached, 1 when the best fitness is below the
// tolerated error, 0 otherwise. The limit is tested first.
int stop_test(const RunRecord& record, double best_fitness);

// The summary lines, best.jpg, best.tif, the final plot and the final page. Returns 0,
// or 1 when best.tif cannot be created (nothing after it is written then).
template <class P>
int finish_run(P& population, RunState& run);

// Reads cfg.image_file into `orig` and frames it with 255. Refuses, with a message, an
// unreadable file, a picture under 3 x 3 and a run that would not fit in the memory the
// process may still take (usable_memory_bytes).
// Returns 0 or -1.
int read_input(const Config& cfg, RunState& run, Chromosome& orig);

// What a run of the program with these sizes needs at its peak, in bytes, saturating
// instead of overflowing: pop_size distinct pictures in shared tiles, the input and the
// reference with all their bands, and the working pictures of the operators and the
// reports.
std::uint64_t run_memory_bytes(std::uint64_t pop_size, int rows, int cols, int bands);
