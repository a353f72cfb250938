// tarnix-study slurm DIR [--tasks N] [--cpus-per-task C] [--partition P] [--time T]:
// DIR/tarnix.sbatch, a Slurm job array whose task I runs part I/N of the study (`run
// --shard I/N -j C`), and how to submit and follow it. Nothing here schedules work: Slurm
// does.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "text/command_line.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "image/atomic_file.h"
#include "commands/spanish_cli.h"
#include "text/spanish_messages.h"

namespace fs = std::filesystem;

namespace {

// The sbatch script's name in the study folder, and the folder of its tasks' output.
constexpr const char* kSbatchName = "tarnix.sbatch";
constexpr const char* kSlurmOutputDir = "slurm";
// A task without --tasks carries at least this many runs per processor: Slurm's
// scheduler wants few allocations, each of many short runs.
constexpr int kRunsPerCpu = 16;
// The scheduler's warning before a task's time limit, in seconds: time for the runs to
// save their state. Slurm may send it up to a minute earlier.
constexpr int kSignalBeforeEnd = 120;
// The shortest time limit a task may have: one that leaves time to run after the warning.
constexpr long kShortestTime = 2 * kSignalBeforeEnd;

struct SlurmOptions {
    std::string dir;
    int tasks = 0;  // 0: from the number of runs
    int cpus_per_task = 1;
    std::string partition;
    std::string time;
    bool keep_best = false;
};

// `path` inside a double-quoted #SBATCH value: sbatch expands %A, %a, %x ... in file
// names, so a "%" of the folder's own name is written "%%".
std::string sbatch_file_pattern(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

// A job name from the folder's name: letters, digits, "-", "_" and "." only.
std::string job_name(const std::string& dir) {
    std::string name = "tarnix-";
    for (char c : fs::path(dir).filename().string()) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        name += keep ? c : '_';
    }
    return name;
}

std::string sbatch_script(const std::string& program, const std::string& dir, int tasks,
                          const SlurmOptions& options) {
    const std::string cpus = std::to_string(options.cpus_per_task);
    const std::string count = std::to_string(tasks);
    std::string script = "#!/bin/bash\n";
    script += "# Estudio " + dir + ":\n";
    script += "# la tarea I del vector de trabajos ejecuta la parte I/" + count +
              " de sus ejecuciones,\n# " + cpus +
              " a la vez. Escrito por `tarnix-study slurm`; se envía con `sbatch` y,\n"
              "# enviado de nuevo, ejecuta solo lo que falta. Avisada (SIGUSR1) " +
              std::to_string(kSignalBeforeEnd) +
              " s antes de su tiempo\n"
              "# límite, una tarea guarda el estado de sus ejecuciones y vuelve a la cola, "
              "donde\n# sigue desde él.\n";
    script += "#SBATCH --job-name=" + job_name(dir) + "\n";
    script += "#SBATCH --array=1-" + count + "\n";
    script += "#SBATCH --ntasks=1\n";
    script += "#SBATCH --cpus-per-task=" + cpus + "\n";
    if (!options.partition.empty()) {
        script += "#SBATCH --partition=" + options.partition + "\n";
    }
    if (!options.time.empty()) {
        script += "#SBATCH --time=" + options.time + "\n";
    }
    script += "#SBATCH --signal=B:USR1@" + std::to_string(kSignalBeforeEnd) + "\n";
    script += "#SBATCH --requeue\n";
    script += "#SBATCH --open-mode=append\n";
    script +=
        "#SBATCH --output=\"" + sbatch_file_pattern(dir) + "/" + kSlurmOutputDir + "/%A_%a.out\"\n";
    script += "set -uo pipefail\n";
    // The runner goes in the background, so that this shell takes the scheduler's
    // warning, passes it on and, once the runs have saved their state, puts the task
    // back in the queue.
    script += "runner=\nrequeue=0\n";
    script += "trap 'requeue=1; [ -n \"$runner\" ] && kill -USR1 \"$runner\"' USR1\n";
    script += shell_quote(program) + " run " + shell_quote(dir) +
              " --shard \"${SLURM_ARRAY_TASK_ID}/" + count + "\" -j " + cpus +
              (options.keep_best ? " --keep-best" : "") + " &\n";
    script += "runner=$!\n";
    script += "[ \"$requeue\" = 1 ] && kill -USR1 \"$runner\"\n";
    script += "wait \"$runner\"\nstatus=$?\n";
    script +=
        "while kill -0 \"$runner\" 2>/dev/null; do\n    wait \"$runner\"\n    status=$?\ndone\n";
    script += "if [ \"$requeue\" = 1 ]; then\n";
    script +=
        "    echo \"tarnix-study: tarea ${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID} "
        "de vuelta a la cola\" >&2\n";
    script += "    scontrol requeue \"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}\"\n";
    script += "fi\n";
    script += "exit \"$status\"\n";
    return script;
}

// A time as Slurm reads it ("minutes", "minutes:seconds", "hours:minutes:seconds",
// "days-hours[:minutes[:seconds]]"), in seconds; nothing for no limit.
std::optional<long> slurm_seconds(const std::string& time) {
    if (time.empty() || std::isalpha(static_cast<unsigned char>(time[0]))) {
        return std::nullopt;
    }
    long days = 0;
    std::string rest = time;
    const std::size_t dash = time.find('-');
    if (dash != std::string::npos) {
        days = std::atol(time.substr(0, dash).c_str());
        rest = time.substr(dash + 1);
    }
    std::vector<long> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t colon = rest.find(':', start);
        parts.push_back(std::atol(rest.substr(start, colon - start).c_str()));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    long seconds = days * 86400;
    if (dash != std::string::npos) {  // days-hours[:minutes[:seconds]]
        const long scale[] = {3600, 60, 1};
        for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
            seconds += parts[i] * scale[i];
        }
    } else if (parts.size() == 1) {
        seconds += parts[0] * 60;
    } else if (parts.size() == 2) {
        seconds += parts[0] * 60 + parts[1];
    } else {
        seconds += parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
    return seconds;
}

// Values from the command line go into #SBATCH lines, which sbatch reads word by word
// without a shell: only the shapes Slurm itself takes are let through. False, with the
// reason said, for a value refused.
bool sbatch_values_accepted(const SlurmOptions& options, const std::string& dir) {
    static const std::regex partition_shape("[A-Za-z0-9._-]+(,[A-Za-z0-9._-]+)*");
    static const std::regex time_shape(
        "([0-9]+-)?[0-9]+(:[0-9]+){0,2}|UNLIMITED|INFINITE|unlimited|infinite");
    if (!options.partition.empty() && !std::regex_match(options.partition, partition_shape)) {
        std::fprintf(stderr, "tarnix-study: partición no válida: %s\n", options.partition.c_str());
        return false;
    }
    if (!options.time.empty() && !std::regex_match(options.time, time_shape)) {
        std::fprintf(stderr,
                     "tarnix-study: tiempo no válido: %s (minutos, horas:minutos:segundos "
                     "o días-horas[:minutos[:segundos]])\n",
                     options.time.c_str());
        return false;
    }
    if (const std::optional<long> limit = slurm_seconds(options.time);
        limit && *limit < kShortestTime) {
        std::fprintf(stderr,
                     "tarnix-study: tiempo demasiado corto: %s. Cada tarea recibe el aviso de "
                     "guardar %d s antes de su límite (Slurm puede adelantarlo un minuto): dele "
                     "al menos %ld minutos\n",
                     options.time.c_str(), kSignalBeforeEnd, kShortestTime / 60);
        return false;
    }
    if (dir.find_first_of("\"\\\n") != std::string::npos) {
        std::fprintf(stderr,
                     "tarnix-study: la carpeta %s tiene comillas dobles, barras invertidas o "
                     "saltos de línea, que una directiva #SBATCH no puede llevar\n",
                     dir.c_str());
        return false;
    }
    return true;
}

// Writes DIR/tarnix.sbatch, with the folder of its tasks' output; false, with the reason
// said, when it cannot.
bool write_sbatch(const std::string& dir, int tasks, const SlurmOptions& options,
                  const std::string& script_path) {
    std::string error;
    const std::optional<std::string> self = self_executable(error);
    if (!self) {
        std::fprintf(stderr, "tarnix-study: %s\n", error.c_str());
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(dir) / kSlurmOutputDir, ec);
    if (ec) {
        std::fprintf(stderr, "tarnix-study: no se puede crear %s/%s: %s\n", dir.c_str(),
                     kSlurmOutputDir, spanish_errno(ec.value()).c_str());
        return false;
    }
    if (!write_file_atomically(script_path, sbatch_script(*self, dir, tasks, options))) {
        std::fprintf(stderr, "tarnix-study: no se puede escribir %s: %s\n", script_path.c_str(),
                     spanish_errno(errno).c_str());
        return false;
    }
    return true;
}

// What was written, and how to submit the array, follow it and read its study.
void say_how_to_submit(const std::string& script_path, const std::string& dir, int tasks,
                       const SlurmOptions& options, const std::vector<PlannedRun>& plan) {
    const auto pending = std::count_if(plan.begin(), plan.end(), [&](const PlannedRun& run) {
        return !run_is_done(dir, run.id);
    });
    std::printf("Escrito %s: %d tareas de %d CPU para %zu ejecuciones (%ld pendientes).\n",
                script_path.c_str(), tasks, options.cpus_per_task, plan.size(),
                static_cast<long>(pending));
    std::printf("Para enviarlo:\n  sbatch %s\n", shell_quote(script_path).c_str());
    std::printf("Para seguirlo: squeue --me; la salida de cada tarea queda en %s/%s/.\n",
                shell_quote(dir).c_str(), kSlurmOutputDir);
    std::printf(
        "Enviado de nuevo, solo ejecuta lo que falta. Al terminar:\n"
        "  tarnix-study report %s\n",
        shell_quote(dir).c_str());
}

int slurm_command(const SlurmOptions& options) {
    const std::optional<std::vector<PlannedRun>> plan = load_plan(options.dir);
    if (!plan) {
        return 2;
    }
    const int runs = static_cast<int>(plan->size());
    if (runs == 0) {
        std::fprintf(stderr, "tarnix-study: el plan de %s no tiene ejecuciones\n",
                     options.dir.c_str());
        return 2;
    }
    const std::string dir = absolute_dir(options.dir);
    if (!sbatch_values_accepted(options, dir)) {
        return 2;
    }
    const int tasks = options.tasks > 0 ? options.tasks
                                        : std::max(1, runs / (kRunsPerCpu * options.cpus_per_task));
    if (tasks > runs) {
        std::fprintf(stderr, "tarnix-study: %d tareas para %d ejecuciones: sobrarían tareas\n",
                     tasks, runs);
        return 2;
    }
    const std::string script_path = dir + "/" + kSbatchName;
    if (!write_sbatch(dir, tasks, options, script_path)) {
        return 1;
    }
    say_how_to_submit(script_path, dir, tasks, options, *plan);
    return 0;
}

}  // namespace

void add_slurm_command(CLI::App& app, int& status) {
    auto options = std::make_shared<SlurmOptions>();
    CLI::App* slurm = app.add_subcommand(
        "slurm", "Escribe un vector de trabajos de Slurm para el estudio y dice cómo enviarlo");
    slurm->footer(
        "Escribe DIR/tarnix.sbatch: la tarea I de N ejecuta `tarnix-study run DIR "
        "--shard I/N -j C`, su parte fija de las ejecuciones, C a la vez; la salida de cada "
        "tarea queda en DIR/slurm/. La carpeta debe estar en un sistema de archivos "
        "compartido. Enviado de nuevo, el vector ejecuta solo lo que falta. Slurm avisa a "
        "cada tarea (SIGUSR1) 2 minutos antes de su tiempo límite: sus ejecuciones guardan "
        "su estado y la tarea vuelve a la cola (scontrol requeue), donde sigue desde él; "
        "así termina aunque sus ejecuciones duren más que su tiempo.");
    add_study_dir(*slurm, options->dir);
    slurm
        ->add_option("--tasks", options->tasks,
                     "Número de tareas N (por omisión, una por cada " +
                         std::to_string(kRunsPerCpu) + " ejecuciones por CPU, al menos 1)")
        ->check(positive_number());
    slurm
        ->add_option("--cpus-per-task", options->cpus_per_task,
                     "CPU de cada tarea C: ejecuciones a la vez en cada tarea")
        ->check(number_between(1, 4096))
        ->capture_default_str();
    slurm->add_option("--partition", options->partition, "Partición de Slurm");
    slurm->add_option("--time", options->time,
                      "Tiempo máximo de cada tarea, como lo lee Slurm (p. ej. 2:00:00)");
    add_keep_best(*slurm, options->keep_best);
    slurm->callback([options, &status] { status = slurm_command(*options); });
}
