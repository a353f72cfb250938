// Run: the run's options handed to the loop, the fast population run to the end, and
// the exit status settled.
#include "run.h"

#include <new>
#include <string>

#include "fast_population.h"
#include "genetic.h"
#include "plain_population.h"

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
    if (run.unwritten.empty()) {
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

int run_restoration(const Config& cfg, std::uint32_t seed, Log& log, const RunOptions& options) {
    RunState run(log, seed);
    run.write_files = options.files == RunFiles::all;
    if (RunWatcher* watcher = options.watcher; watcher != nullptr) {
        run.evaluated = [watcher](std::uint32_t iteration, double best_fitness) {
            watcher->evaluated(iteration, best_fitness);
        };
        run.finished = [watcher](const RunView& view, const GrayImage& best, const GrayImage& orig,
                                 const GrayImage& torig) {
            watcher->finished(view, best, orig, torig);
        };
    }
    FastPopulation population;
    try {
        if (init_population(cfg, run, population) != 0) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        log.printf("Error, población no inicializada\n");
        return -1;
    }
    return run_to_end(population, run);
}
