// tarnix-study replay DIR ID [--out DIR2]: one planned run again, writing every file
// the engine writes (log, page, snapshots, pictures), with the tarnix command it stands
// for.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "text/command_line.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "error.h"
#include "image/image_file.h"
#include "parameters/parameter_table.h"
#include "report/log.h"
#include "folder/result_names.h"
#include "run.h"
#include "run_start.h"

namespace fs = std::filesystem;

namespace {

struct ReplayOptions {
    std::string dir, id, out;
};

// Keeps the reference the run's candidates were judged against.
class ReferenceKeeper : public RunWatcher {
  public:
    void evaluated(std::uint32_t, double) override {}
    void finished(const RunView&, const GrayImage&, const GrayImage&,
                  const GrayImage& torig) override {
        reference = GrayImage(torig.rows(), torig.cols());
        std::copy_n(torig.band(0), torig.band_size(), reference.band(0));
    }
    GrayImage reference;
};

// The tarnix command line of `run`, quoted for a shell: its options before the picture.
std::string tarnix_command(const PlannedRun& run) {
    std::string command = "tarnix";
    for (const std::string& arg : run_option_texts(run.options)) {
        command += " " + arg;
    }
    for (const std::string& arg : engine_argument_texts(run.config())) {
        command += " " + shell_quote(arg);
    }
    return command;
}

int replay_command(const ReplayOptions& options) {
    const Expected<PlannedRun> run = find_planned_run(options.dir, options.id);
    if (!run) {
        say_error(run.error().message);
        return 2;
    }
    const std::string out =
        options.out.empty() ? options.dir + "/replay-" + options.id : options.out;
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec || chdir(out.c_str()) != 0) {
        say_error("no se pudo usar la carpeta '" + out + "'");
        return 2;
    }
    // The replay writes the engine's files as a run of the engine starts (run_start.h):
    // never beside an engine running there, nor over a file of the user's or the picture.
    Log log(kLogName, stdout, console_is_utf8());
    RunStart start(RunStartKind::replay, log, out);
    if (const Expected<void> locked = start.lock(); !locked) {
        say_error(locked.error().message);
        return 255;
    }
    if (const Expected<void> opened = start.open(run->picture_path); !opened) {
        std::fprintf(stderr, "%s", opened.error().message.c_str());
        return 255;
    }
    std::printf("Repitiendo la ejecución %s en '%s'\n", options.id.c_str(), out.c_str());
    std::printf("Equivale a: %s\ncon el reloj en %u segundos desde 1970 (su semilla)\n\n",
                tarnix_command(*run).c_str(), run->seed);
    std::fflush(stdout);

    // Besides the engine's files, the reference without loss (torig.jpg is JPEG), so
    // that anyone can score it and its filters again.
    ReferenceKeeper keeper;
    RunSetup setup;
    setup.watcher = &keeper;
    setup.record = start.record();
    const int status = run_restoration(run->config(), run->seed, log, setup);
    if (status == 0 && !keeper.reference.empty() &&
        !write_png_file("torig.png", keeper.reference)) {
        say_error("no se pudo escribir '" + out + "/torig.png'");
        return 1;
    }
    return status == -1 ? 255 : status;
}

}  // namespace

void add_replay_command(CLI::App& app, int& status) {
    auto options = std::make_shared<ReplayOptions>();
    CLI::App* replay = app.add_subcommand(
        "replay",
        "Repite una ejecución escribiendo todo lo que el motor escribiría (página, "
        "registro, imágenes)");
    add_study_dir(*replay, options->dir);
    replay->add_option("ID", options->id, "Identificador de la ejecución")->required();
    replay->add_option("--out", options->out, "Carpeta donde escribir (por omisión DIR/replay-ID)");
    replay->callback([options, &status] { status = replay_command(*options); });
}
