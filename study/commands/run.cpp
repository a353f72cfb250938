// tarnix-study run STUDY [-j N] [--shard I/N] [--keep-best]: what is not done of a study,
// one process per run on this machine's usable cores (run_pool.h); the same command
// again continues where it stopped.
#include <cstdio>
#include <memory>
#include <string>

#include "text/command_line.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "running/run_pool.h"
#include "running/usable_cores.h"

namespace {

struct RunCommandOptions {
    std::string target, out, shard;
    // 0 stands for "not given", so run_command falls back on usable_cores(); an explicit -j 0 has
    // the same effect.
    unsigned jobs = 0;
    bool keep_best = false;
};

// "I/N" with 1 <= I <= N.
bool parse_shard(const std::string& text, Shard& shard) {
    unsigned index = 0, count = 0;
    char rest = 0;
    // The extra %c catches trailing text: "2/4" converts two fields and passes, "2/4x" converts
    // three and "2/" one, so both are refused. The count is tested before shard is written, which
    // leaves the caller's value untouched on failure.
    if (std::sscanf(text.c_str(), "%u/%u%c", &index, &count, &rest) != 2 || count == 0 ||
        index == 0 || index > count) {
        return false;
    }
    shard = {index, count};
    return true;
}

// Returns 2 when the shard, the plan or the pictures are refused, before any run starts; otherwise
// the status is the pool's.
int run_command(const RunCommandOptions& options) {
    Shard shard;
    // Without --shard the default Shard goes to the pool as it is.
    if (!options.shard.empty() && !parse_shard(options.shard, shard)) {
        say_error("--shard espera I/N con 1 <= I <= N, no '" + options.shard + "'");
        return 2;
    }
    std::string dir;
    // dir is filled in here, as the target may be a study file or a folder already planned.
    const auto plan = load_or_make_plan(options.target, options.out, dir);
    if (!plan || !pictures_unchanged(*plan)) {
        return 2;
    }
    PoolOptions pool;
    pool.jobs = options.jobs == 0 ? usable_cores() : options.jobs;
    pool.keep_best = options.keep_best;
    pool.shard = shard;
    return run_pool(absolute_dir(dir), *plan, pool);
}

}  // namespace

// The callback fires during parsing, after this function has returned: it shares ownership of
// options, while status is held by reference and must outlive the parse.
void add_run_command(CLI::App& app, int& status) {
    auto options = std::make_shared<RunCommandOptions>();
    CLI::App* run = app.add_subcommand(
        "run",
        "Ejecuta lo que falta de un estudio, un proceso por ejecución; repetir la orden "
        "continúa donde quedó");
    run->add_option("STUDY", options->target,
                    "Fichero del estudio (se planifica si hace falta) o carpeta de un estudio "
                    "planificado")
        ->required();
    run->add_option("--out", options->out, "Carpeta del estudio (con un fichero de estudio)");
    run->add_option("-j,--jobs", options->jobs,
                    "Ejecuciones a la vez (por omisión, los núcleos que el proceso puede usar)");
    add_keep_best(*run, options->keep_best);
    run->add_option("--shard", options->shard,
                    "Solo la parte I de N del plan (I/N): las ejecuciones k con k mod N = I-1");
    run->callback([options, &status] { status = run_command(*options); });
}
