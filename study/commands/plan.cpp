// tarnix-study plan STUDY [--out DIR]: the runs of a study file, each with its stable id
// and seed, written to DIR/plan.csv; runs planned before keep their ids and seeds.
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/common.h"

namespace {

struct PlanOptions {
    std::string study, out;
    bool accept_changed = false;
};

// Also accepts the folder of a planned study, since load_or_make_plan does; the plan is then only
// read and counted. Returns 2 when there is no plan, the reason having been printed already.
int plan_command(const PlanOptions& options) {
    std::string dir;
    const auto plan = load_or_make_plan(options.study, options.out, dir, options.accept_changed);
    if (!plan) {
        return 2;
    }
    std::size_t done = 0;
    for (const PlannedRun& run : *plan) {
        // Uses the `dir` that load_or_make_plan filled in, not the command's own arguments: with
        // no --out the folder is derived from the study file's path.
        done += run_is_done(dir, run.id) ? 1 : 0;
    }
    std::printf("Plan de %zu ejecuciones en '%s/plan.csv' (%zu hechas, %zu por hacer)\n",
                plan->size(), dir.c_str(), done, plan->size() - done);
    return 0;
}

}  // namespace

void add_plan_command(CLI::App& app, int& status) {
    auto options = std::make_shared<PlanOptions>();
    CLI::App* plan = app.add_subcommand(
        "plan", "Planifica un estudio: cada ejecución con su identificador estable y su semilla");
    plan->add_option("STUDY", options->study, "Fichero del estudio (TOML)")->required();
    plan->add_option("--out", options->out,
                     "Carpeta del estudio (por omisión, junto al fichero y con su nombre)");
    plan->add_flag("--accept-changed", options->accept_changed,
                   "Acepta una imagen que ha cambiado desde que se planificó: sus ejecuciones "
                   "se repiten con la nueva y lo que dejaron se aparta a runs/imagen-anterior/");
    // The lambda's copy of the pointer keeps the options alive until the command runs; the option
    // bindings above refer to the same object.
    plan->callback([options, &status] { status = plan_command(*options); });
}
