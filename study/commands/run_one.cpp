// tarnix-study run-one DIR ID [--keep-best] [--no-wait]: one planned run in this process,
// claimed first so that no other runner does it at the same time (claimed_run.h). What
// the pool, GNU parallel and Slurm start for each run.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "running/claimed_run.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "image/atomic_file.h"
#include "text/spanish_messages.h"

namespace {

struct RunOneOptions {
    std::string dir, id;
    ClaimedRunOptions run;
    bool no_wait = false;
};

int run_one_command(const RunOneOptions& options) {
    const Expected<PlannedRun> run = find_planned_run(options.dir, options.id);
    if (!run) {
        say_error(run.error().message);
        return 2;
    }
    if (!pictures_unchanged({*run})) {
        return 2;
    }
    // A run whose record could not be written would be lost: the folder is tried first.
    if (!run_is_done(options.dir, options.id)) {
        AtomicFile probe(record_path(options.dir, options.id), TempKind::named);
        if (!probe.ok() || std::fputs("probe\n", probe.stream()) < 0 ||
            std::fflush(probe.stream()) != 0) {
            say_error("no se puede escribir el registro de la ejecución " + options.id + " en '" +
                      options.dir + "/runs' (" + spanish_errno(errno) + "): no se ejecuta");
            return 3;
        }
    }
    return run_claimed(options.dir, *run, options.run);
}

}  // namespace

void add_run_one_command(CLI::App& app, int& status) {
    auto options = std::make_shared<RunOneOptions>();
    auto* one = app.add_subcommand(
        "run-one", "Ejecuta una sola ejecución planificada en este proceso y escribe su registro");
    add_study_dir(*one, options->dir);
    one->add_option("ID", options->id, "Identificador de la ejecución (de plan.csv)")->required();
    add_keep_best(*one, options->run.keep_best);
    one->add_flag("--no-wait", options->no_wait,
                  "Si otro proceso la está ejecutando, termina enseguida con estado 75 en vez "
                  "de esperarlo");
    // What `run` tells the processes it starts: the record as it saw it, and a claim it
    // saw abandoned.
    one->add_option("--record-seen", options->run.record_seen)->group("");
    one->add_option("--take-over", options->run.stale_token)->group("");
    one->footer(
        "Una ejecución la hace un solo proceso, aunque varias órdenes run, run-one, partes "
        "o máquinas trabajen a la vez en la carpeta: si otro proceso la tiene, run-one "
        "espera a que termine y la retoma si ese proceso muere sin acabarla.");
    one->callback([options, &status] {
        options->run.wait = !options->no_wait;
        status = run_one_command(*options);
    });
}
