// plan, run, run-one and replay: planning a study, running what is not done on the
// machine's cores (one process per run), and replaying one run as the engine would.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "claimed_run.h"
#include "command_line.h"
#include "commands.h"
#include "execute.h"
#include "folder_lock.h"
#include "image/atomic_file.h"
#include "output_files.h"
#include "parameter_table.h"
#include "plan.h"
#include "record.h"
#include "report/log.h"
#include "run.h"
#include "run_pool.h"

namespace fs = std::filesystem;

namespace {

// The planned runs of `target`: a study file (planned, or brought up to date, in `out` or
// beside it) or the folder of a planned study. `dir` becomes the study folder.
std::optional<std::vector<PlannedRun>> plan_of(const std::string& target, const std::string& out,
                                               std::string& dir, std::string& error) {
    // With an error code, a path that can't be examined gives false instead of an exception. It is
    // then tried as a study file, and read_study supplies the error text.
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
        // The folder branch only reads the existing plan, and `out` is not consulted.
        dir = target;
        return read_plan(dir, error);
    }
    auto study = read_study(target, error);
    if (!study) {
        return std::nullopt;
    }
    // Set only once the study has been read, so after a failed read `dir` keeps what the caller
    // passed in.
    dir = out.empty() ? default_study_dir(target) : out;
    return update_plan(dir, *study, error);
}

// Linear search that returns the first match, or nullptr. The pointer refers to an element of
// `plan`, so it is valid only while that vector lives and is not resized.
const PlannedRun* find_run(const std::vector<PlannedRun>& plan, const std::string& id) {
    for (const PlannedRun& run : plan) {
        if (run.id == id) {
            return &run;
        }
    }
    return nullptr;
}

// Run `id` of the plan in `dir`, or nothing after saying why on the error output.
std::optional<PlannedRun> planned_run(const std::string& dir, const std::string& id) {
    std::string error;
    auto plan = read_plan(dir, error);
    if (!plan) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return std::nullopt;
    }
    const PlannedRun* run = find_run(*plan, id);
    if (run == nullptr) {
        std::fprintf(stderr, "Error: el plan de '%s' no tiene la ejecución '%s'\n", dir.c_str(),
                     id.c_str());
        return std::nullopt;
    }
    // Returned as a copy, because `run` points into the local `plan`, which is destroyed on
    // return.
    return *run;
}

// Returns the command's status: 2 if there is no plan, otherwise 0, even when runs are still to be
// done.
int plan_command(const std::string& study_file, const std::string& out) {
    std::string dir, error;
    auto plan = plan_of(study_file, out, dir, error);
    if (!plan) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 2;
    }
    // Each run adds at most one, so `done` never exceeds the plan's size and the unsigned
    // subtraction below can't wrap.
    std::size_t done = 0;
    for (const PlannedRun& run : *plan) {
        done += run_is_done(dir, run.id) ? 1 : 0;
    }
    std::printf("Plan de %zu ejecuciones en '%s/plan.csv' (%zu hechas, %zu por hacer)\n",
                plan->size(), dir.c_str(), done, plan->size() - done);
    return 0;
}

// Takes the run from the plan already in `dir` without updating it, so an unknown id ends with 2
// before anything is claimed.
int run_one_command(const std::string& dir, const std::string& id,
                    const ClaimedRunOptions& options) {
    const std::optional<PlannedRun> run = planned_run(dir, id);
    if (!run) {
        return 2;
    }
    return run_claimed(dir, *run, options);
}

// "I/N" with 1 <= I <= N.
bool parse_shard(const std::string& text, Shard& shard) {
    // The trailing %c detects leftover text: "2/4" converts two items and is accepted, "2/4x"
    // converts three and "2" only one, so both are refused. A zero count or an index outside 1 to
    // N fails too, and `shard` is then left untouched.
    unsigned index = 0, count = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%u/%u%c", &index, &count, &rest) != 2 || count == 0 ||
        index == 0 || index > count) {
        return false;
    }
    shard = {index, count};
    return true;
}

int run_command(const std::string& target, const std::string& out, unsigned jobs, bool keep_best,
                const std::string& shard_text) {
    // An empty text keeps the default Shard. A malformed one is refused before plan_of, which may
    // update the plan in the study folder, so a mistyped option leaves the folder as it was.
    Shard shard;
    if (!shard_text.empty() && !parse_shard(shard_text, shard)) {
        std::fprintf(stderr, "Error: --shard espera I/N con 1 <= I <= N, no '%s'\n",
                     shard_text.c_str());
        return 2;
    }
    std::string dir, error;
    auto plan = plan_of(target, out, dir, error);
    if (!plan) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 2;
    }
    PoolOptions options;
    // Zero means one job per usable core, whether -j was omitted or given as 0.
    options.jobs = jobs == 0 ? usable_cores() : jobs;
    options.keep_best = keep_best;
    options.shard = shard;
    return run_pool(absolute_dir(dir), *plan, options);
}

// `out` is taken by value because an empty one is replaced here by the default: "study" and "r1"
// give "study/replay-r1".
int replay_command(const std::string& dir, const std::string& id, std::string out) {
    const std::optional<PlannedRun> run = planned_run(dir, id);
    if (!run) {
        return 2;
    }
    if (out.empty()) {
        out = dir + "/replay-" + id;
    }
    std::error_code ec;
    // A folder that already exists is not an error. The chdir changes the whole process and is not
    // undone: "." and "logfile.txt" below mean the output folder. The plan has to be read before
    // it, since a relative `dir` would no longer resolve afterwards.
    fs::create_directories(out, ec);
    if (ec || chdir(out.c_str()) != 0) {
        std::fprintf(stderr, "Error: no se pudo usar la carpeta '%s'\n", out.c_str());
        return 2;
    }
    // The replay writes the engine's files: never beside an engine running there.
    FolderLock folder_lock;
    // Only `busy` stops the replay. The lock object is local to the function, so it lives until
    // the restoration has returned.
    if (folder_lock.lock(".") == FolderLockStatus::busy) {
        std::fprintf(stderr, "Error, ya hay un motor en marcha en '%s'; no se repite aquí\n",
                     out.c_str());
        return 255;
    }
    // As the engine: no file of the user's is replaced, nor the picture.
    const OutputFolderCheck outputs = check_output_folder(".", run->picture_path);
    if (!outputs.ok()) {
        std::fprintf(stderr, "%s", output_folder_refusal(outputs, run->picture_path).c_str());
        return 255;
    }
    // This text is only printed, quoted so it can be pasted into a shell. The replay itself runs
    // in this process, through run_restoration below, with the same configuration and seed.
    std::string command = "tarnix";
    for (const std::string& arg : engine_argument_texts(run->config())) {
        command += " " + shell_quote(arg);
    }
    std::printf("Repitiendo la ejecución %s en '%s'\n", id.c_str(), out.c_str());
    std::printf("Equivale a: %s\ncon el reloj en %u segundos desde 1970 (su semilla)\n\n",
                command.c_str(), run->seed);
    // Pushes the heading out before the log starts using the same stdout.
    std::fflush(stdout);

    // Comes after the lock and the folder check, so a refused replay deletes nothing and the
    // temporary files of an engine at work there are left alone.
    remove_stale_temp_files(".", engine_file_names());
    // Not used by name again, but it must live through the run. Locals are destroyed in reverse
    // order, so `log` goes first and `record` after it.
    OutputRecord record(".");
    Log log("logfile.txt", stdout, console_is_utf8());
    const int status = run_restoration(run->config(), run->seed, log);
    // 255 is what a shell sees when a process exits with -1. Other values pass through unchanged.
    return status == -1 ? 255 : status;
}

}  // namespace

// Only registers the subcommands. The callbacks run later, while `app` parses, so `status` must
// outlive that parse. It is written only by the callback of the chosen command.
void add_run_commands(CLI::App& app, int& status) {
    // The values each command reads, owned by its callback.
    struct PlanOptions {
        std::string study, out;
    };
    struct RunOptions {
        std::string target, out, shard;
        unsigned jobs = 0;
        bool keep_best = false;
    };
    struct RunOneOptions {
        std::string dir, id;
        ClaimedRunOptions run;
        // Kept apart from `run` because the flag has the opposite sense of `run.wait`.
        bool no_wait = false;
    };
    struct ReplayOptions {
        std::string dir, id, out;
    };

    // The options bind to fields of this object and are filled in after this function has
    // returned. The callback's copy of the shared pointer keeps them alive, where a plain local
    // would leave dangling references. The other three commands follow the same pattern.
    auto plan_options = std::make_shared<PlanOptions>();
    auto* plan = app.add_subcommand(
        "plan", "Planifica un estudio: cada ejecución con su identificador estable y su semilla");
    plan->add_option("STUDY", plan_options->study, "Fichero del estudio (TOML)")->required();
    plan->add_option("--out", plan_options->out,
                     "Carpeta del estudio (por omisión, junto al fichero y con su nombre)");
    plan->callback(
        [plan_options, &status] { status = plan_command(plan_options->study, plan_options->out); });

    auto run_options = std::make_shared<RunOptions>();
    auto* run = app.add_subcommand(
        "run",
        "Ejecuta lo que falta de un estudio, un proceso por ejecución; repetir la orden "
        "continúa donde quedó");
    run->add_option("STUDY", run_options->target,
                    "Fichero del estudio (se planifica si hace falta) o carpeta de un estudio "
                    "planificado")
        ->required();
    run->add_option("--out", run_options->out, "Carpeta del estudio (con un fichero de estudio)");
    run->add_option("-j,--jobs", run_options->jobs,
                    "Ejecuciones a la vez (por omisión, los núcleos que el proceso puede usar)");
    run->add_flag("--keep-best", run_options->keep_best,
                  "Guarda la mejor imagen de cada ejecución (PNG)");
    // With 2/4, I-1 is 1, so this part takes k = 1, 5, 9 and so on. The text is validated in
    // run_command, not by the parser.
    run->add_option("--shard", run_options->shard,
                    "Solo la parte I de N del plan (I/N): las ejecuciones k con k mod N = I-1");
    run->callback([run_options, &status] {
        const RunOptions& o = *run_options;
        status = run_command(o.target, o.out, o.jobs, o.keep_best, o.shard);
    });

    auto one_options = std::make_shared<RunOneOptions>();
    auto* one = app.add_subcommand(
        "run-one", "Ejecuta una sola ejecución planificada en este proceso y escribe su registro");
    one->add_option("DIR", one_options->dir, "Carpeta del estudio")->required();
    one->add_option("ID", one_options->id, "Identificador de la ejecución (de plan.csv)")
        ->required();
    one->add_flag("--keep-best", one_options->run.keep_best, "Guarda la mejor imagen (PNG)");
    one->add_flag("--no-wait", one_options->no_wait,
                  "Si otro proceso la está ejecutando, termina enseguida con estado 75 en vez "
                  "de esperarlo");
    // What `run` tells the processes it starts: the record as it saw it, and a claim it
    // saw abandoned.
    one->add_option("--record-seen", one_options->run.record_seen)->group("");
    // The empty group name hides both options from the help, though they are still parsed.
    one->add_option("--take-over", one_options->run.stale_token)->group("");
    one->footer(
        "Una ejecución la hace un solo proceso, aunque varias órdenes run, run-one, partes "
        "o máquinas trabajen a la vez en la carpeta: si otro proceso la tiene, run-one "
        "espera a que termine y la retoma si ese proceso muere sin acabarla.");
    one->callback([one_options, &status] {
        // Set on each call, so without --no-wait the command waits whatever the default in
        // ClaimedRunOptions is.
        one_options->run.wait = !one_options->no_wait;
        status = run_one_command(one_options->dir, one_options->id, one_options->run);
    });

    auto replay_options = std::make_shared<ReplayOptions>();
    auto* replay = app.add_subcommand(
        "replay",
        "Repite una ejecución escribiendo todo lo que el motor escribiría (página, "
        "registro, imágenes)");
    replay->add_option("DIR", replay_options->dir, "Carpeta del estudio")->required();
    replay->add_option("ID", replay_options->id, "Identificador de la ejecución")->required();
    replay->add_option("--out", replay_options->out,
                       "Carpeta donde escribir (por omisión DIR/replay-ID)");
    replay->callback([replay_options, &status] {
        status = replay_command(replay_options->dir, replay_options->id, replay_options->out);
    });
}
