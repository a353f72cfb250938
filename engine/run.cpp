// Run: the run's options handed to the loop, the fast population run to the end, and
// the exit status settled.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <new>
#include <string>

#include "ga/fast_population.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "state/population_state.h"
#include "report/progress_page.h"

template <class P>
int run_to_end(P& population, RunState& run) {
    int status = 0;
    try {
        status = run_generations(population, run);
    } catch (const std::bad_alloc&) {
        // Selection may have been cut short: only the counters are read, and the
        // chromosomes are let go before anything else is asked of the memory.
        const std::uint32_t iteration = population.iteration;
        population = P();
        run.log.printf("Error, memoria insuficiente en la iteración %u\n", iteration);
        return -1;
    }
    // A stopped run is not over: the files it could not write are still listed in its
    // state, and said when it ends.
    if (run.unwritten.empty() || status == kStoppedStatus) {
        return status;
    }
    std::string names;
    for (const std::string& file : run.unwritten) {
        names += (names.empty() ? "'" : ", '") + file + "'";
    }
    if (run.unwritten.size() == 1) {
        run.log.printf("Error, no se pudo escribir el fichero %s\n", names.c_str());
    } else {
        run.log.printf("Error, no se pudieron escribir los ficheros %s\n", names.c_str());
    }
    return 1;
}

template int run_to_end(Population&, RunState&);
template int run_to_end(FastPopulation&, RunState&);

namespace {

// Puts the run and the population back as the state holds them, before the first pass
// that follows it. Returns 0, or -1 after logging why the run cannot go on.
template <class P>
int resume_population(const LoadedState& state, RunState& run, P& population, RunWatcher* watcher) {
    const SavedRun& saved = state.saved;
    if (run.write_files) {
        run.log.resume(saved.log_bytes);
        // The page is shown whole at once, not only from the next snapshot on.
        if (!rewrite_page_file(run.record) && errno != ENOENT) {
            run.log.console("Aviso: no se pudo escribir de nuevo la página 'vista.htm'\n");
        }
    }
    run.log.printf(
        "%s",
        continued_line(state, run.saving != nullptr ? run.saving->path : std::string()).c_str());
    population = P();
    static_cast<Parameters&>(population) = saved.config;
    population.image_file = saved.config.image_file;
    population.options = saved.config.options;
    if (read_picture(saved.config, run, population.orig) != 0) {
        return -1;
    }
    if (image_rows(population.orig.im) != saved.rows ||
        image_cols(population.orig.im) != saved.cols) {
        run.log.printf("Error, la imagen '%s' no tiene el tamaño del estado guardado\n",
                       saved.config.image_file.c_str());
        return -1;
    }
    if (watcher != nullptr && !watcher->restore_view(saved.watcher)) {
        run.log.printf("Error, el estado guardado no sirve a quien sigue la ejecución\n");
        return -1;
    }
    population.torig.im = saved.torig;
    population.counts() = saved.counts;
    population.end_state = saved.end_state;
    population.worst_fitness = saved.worst_fitness;
    population.iteration = saved.iteration;
    // The run's time goes on from what it had used: its clocks as if it had begun that
    // long ago.
    population.start_time = run.clock() - static_cast<std::time_t>(saved.elapsed);
    population.last_time = population.start_time + static_cast<std::time_t>(saved.last_time);
    start_chromosomes(population);
    restore_chromosomes(population, saved);
    run.rng.restore(saved.rng);
    run.snapshot_index = saved.snapshot_index;
    run.estimate_pending = saved.estimate_pending;
    run.gallery_index = saved.gallery_index;
    run.unwritten = saved.unwritten;
    if (run.write_files) {
        run.plot.image = saved.plot;
        run.plot.ref = saved.plot_ref;
    }
    if (run.saving != nullptr) {
        // A newest state the run could not take is not kept as the previous one.
        run.saving->keep_previous = !state.load.from_previous;
        run.saving->next_due = saved.elapsed + run.saving->every;
        run.saving->picture = saved.picture;
    }
    return 0;
}

}  // namespace

int run_restoration(const Config& cfg, std::uint32_t seed, Log& log, const RunSetup& options) {
    return run_restoration_with<FastPopulation>(cfg, seed, log, options);
}

template <class P>
int run_restoration_with(const Config& cfg, std::uint32_t seed, Log& log, const RunSetup& options) {
    const LoadedState* resume = options.resume;
    RunState run(log, resume != nullptr ? resume->saved.seed : seed, options.record);
    if (options.clock != nullptr) {
        run.clock = options.clock;
    }
    run.write_files = options.files == RunFiles::all;
    RunWatcher* watcher = options.watcher;
    if (watcher != nullptr) {
        run.evaluated = [watcher](std::uint32_t iteration, double best_fitness) {
            watcher->evaluated(iteration, best_fitness);
        };
        run.finished = [watcher](const RunView& view, const GrayImage& best, const GrayImage& orig,
                                 const GrayImage& torig) {
            watcher->finished(view, best, orig, torig);
        };
    }
    StateSaving saving;
    if (!options.state_path.empty()) {
        saving.path = options.state_path;
        saving.every = options.save_every;
        saving.next_due = options.save_every;
        saving.stop = options.stop;
        saving.record = options.record;
        if (watcher != nullptr) {
            saving.watcher_view = [watcher] { return watcher->saved_view(); };
        }
        run.saving = &saving;
    }
    P population;
    try {
        if (resume != nullptr) {
            saving.seed = resume->saved.seed;
            if (resume_population(*resume, run, population, watcher) != 0) {
                return -1;
            }
        } else {
            if (run.saving != nullptr) {
                // The states of an earlier run here are not this run's.
                remove_state_files(saving.path);
                digest_picture_file(cfg.image_file, saving.picture);
                saving.seed = seed;
            }
            if (init_population(cfg, run, population) != 0) {
                return -1;
            }
        }
    } catch (const std::bad_alloc&) {
        log.printf("Error, población no inicializada\n");
        return -1;
    }
    return run_to_end(population, run);
}

template int run_restoration_with<Population>(const Config&, std::uint32_t, Log&, const RunSetup&);
template int run_restoration_with<FastPopulation>(const Config&, std::uint32_t, Log&,
                                                  const RunSetup&);
