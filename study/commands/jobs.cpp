// tarnix-study jobs DIR [--pending] [--keep-best]: one `run-one` command a line for every
// planned run, in plan order, for GNU parallel (on this machine or over ssh). Nothing here
// schedules work: parallel does.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "text/command_line.h"
#include "commands/commands.h"
#include "commands/common.h"

namespace {

struct JobsOptions {
    std::string dir;
    bool pending = false;
    bool keep_best = false;
};

// Returns 2 when the plan cannot be loaded and 1 when the program's own path is not found or the
// output cannot be flushed. Both checks come before the first line is written, so those failures
// leave standard output empty.
int jobs_command(const JobsOptions& options) {
    const std::optional<std::vector<PlannedRun>> plan = load_plan(options.dir);
    if (!plan) {
        return 2;
    }
    std::string error;
    const std::optional<std::string> self = self_executable(error);
    if (!self) {
        say_error(error);
        return 1;
    }
    // The same start serves every line, so it is built once. The program and the folder are
    // absolute because a line may be run from another working folder, and quoted because a shell
    // will split it: a folder named "my study" must stay one argument. The final space separates
    // the run's id.
    const std::string prefix =
        shell_quote(*self) + " run-one " + shell_quote(absolute_dir(options.dir)) + " ";
    // The line end belongs to the suffix, so each command goes out in a single write.
    const std::string suffix = options.keep_best ? " --keep-best\n" : "\n";
    for (const PlannedRun& run : *plan) {
        // Without --pending the records are not looked at, and the list depends on the plan alone.
        // With it, runs already done are left out, so line numbers shift between calls and a job
        // log that counts lines no longer matches.
        if (options.pending && run_is_done(options.dir, run.id)) {
            continue;
        }
        const std::string line = prefix + shell_quote(run.id) + suffix;
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // Output is buffered, so a full disk or a closed pipe may show only at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void add_jobs_command(CLI::App& app, int& status) {
    auto options = std::make_shared<JobsOptions>();
    CLI::App* jobs = app.add_subcommand(
        "jobs", "Escribe una orden run-one por ejecución planificada, para GNU parallel");
    jobs->footer(
        "Una orden `tarnix-study run-one DIR ID` por ejecución, en el orden del plan, "
        "con las rutas absolutas del programa y de la carpeta (deben verse igual en todas "
        "las máquinas):\n"
        "  tarnix-study jobs DIR | parallel --sshloginfile MAQUINAS --joblog LOG "
        "--resume-failed\n"
        "La lista es siempre la misma, así que --resume de parallel, que cuenta las líneas "
        "de su registro, sigue donde se quedó; una ejecución ya hecha no hace nada. "
        "--resume-failed repite también las que fallaron o se mataron.");
    add_study_dir(*jobs, options->dir);
    jobs->add_flag("--pending", options->pending,
                   "Solo las ejecuciones sin registro correcto (para empezar sin --resume; la "
                   "lista cambia según lo hecho)");
    add_keep_best(*jobs, options->keep_best);
    jobs->callback([options, &status] { status = jobs_command(*options); });
}
