// Tarnix: the program's steps before the run, and the run: a new one from the 22
// arguments, or the run whose state the folder holds, with --continuar.
#include "tarnix.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "parameters/config.h"
#include "error.h"
#include "parameters/parameter_table.h"
#include "report/log.h"
#include "folder/result_names.h"
#include "run.h"
#include "run_start.h"
#include "state/stop_signal.h"

namespace {

// The flag of the program's continuing run.
constexpr const char* kContinueFlag = "--continuar";

// Goes on with the run whose state the working directory holds. A state that cannot be
// taken is refused on the console, and nothing in the folder changes.
int continue_run(int argc, Log& log, RunStart& start) {
    if (argc != 2) {
        log.console(
            "Error, --continuar no lleva más argumentos: la ejecución sigue con los "
            "del estado guardado\n");
        return -1;
    }
    const LoadedState state = load_run_state(kStateFile, true, nullptr);
    if (!state.ok()) {
        log.console(
            ("Error, no se puede continuar: " + state_refusal(state, kStateFile) + "\n").c_str());
        return -1;
    }
    // The folder is checked as for a new run: no file of the user's is replaced.
    const Expected<void> opened = start.open(state.saved.config.image_file);
    if (!opened) {
        log.console(opened.error().message.c_str());
        return -1;
    }
    RunSetup options;
    options.state_path = kStateFile;
    options.stop = &stop_flag();
    options.resume = &state;
    options.record = start.record();
    return run_restoration(state.saved.config, state.saved.seed, log, options);
}

}  // namespace

int tarnix_main(int argc, const char* const* argv) {
    // Asked to stop, the run saves its state and ends (stop_signal.h). First of all, so
    // that a signal that comes before the run has begun is not the end of the process:
    // the run then stops, its state saved, after its first generation.
    install_stop_handlers();
    // Only the character type follows the environment (for the console's character
    // set); numbers keep "." as the decimal point.
    std::setlocale(LC_CTYPE, "");
    Log log(kLogName, stdout, console_is_utf8());

    log.console("Restauración de imagenes grises\n");
    log.console("Algoritmo genético con restriccion Laplaciana\n");

    // One engine per folder: a second one would overwrite the first one's files. The
    // lock lives until the program ends, and the kernel drops it however it ends.
    const bool continuing = argc >= 2 && std::string(argv[1]) == kContinueFlag;
    RunStart start(continuing ? RunStartKind::continued : RunStartKind::new_run, log);
    if (const Expected<void> locked = start.lock(); !locked) {
        log.console(locked.error().message.c_str());
        return -1;
    }
    if (continuing) {
        return continue_run(argc, log, start);
    }

    // The opt-in options come before the picture; the 22 values follow them.
    RunOptions run_options;
    std::string bad_option;
    const int first = parse_run_options(argc, argv, run_options, bad_option);
    if (first < 0) {
        log.console(bad_option.c_str());
        return -1;
    }
    for (int k = first; k < argc; ++k) {
        if (looks_like_option(argv[k])) {
            log.console((std::string("Error, la opción '") + argv[k] +
                         "' va después de la imagen: las opciones del motor se dan antes de "
                         "ella\n")
                            .c_str());
            return -1;
        }
    }
    std::vector<const char*> values(argv + first, argv + argc);
    values.insert(values.begin(), argv[0]);

    Config cfg;
    std::string bad_number;
    const ArgumentsStatus arguments =
        parse_arguments(static_cast<int>(values.size()), values.data(), cfg, &bad_number);
    if (arguments == ArgumentsStatus::bad_number) {
        log.console(bad_number.c_str());
        return -1;
    }
    cfg.options = run_options;
    if (cfg.options.full_model && cfg.laplace_lambda < 0.0) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Error, con --modelo-completo el argumento 22 (laplace_lambda) no puede "
                      "ser negativo: %g\n",
                      cfg.laplace_lambda);
        log.console(message);
        return -1;
    }

    // The folder: no file of the user's replaced, the record kept from here on.
    if (const Expected<void> opened = start.open(cfg.image_file); !opened) {
        log.console(opened.error().message.c_str());
        return -1;
    }

    switch (arguments) {
        case ArgumentsStatus::complete:
        case ArgumentsStatus::bad_number:
            break;
        case ArgumentsStatus::wrong_count:
            log.console("Error: No se especificaron correctamente todos los argumentos.\n\n");
            log.console(
                "No llame directamente a tarnix.exe, utilice en su lugar brilox.exe para\n");
            log.console("utilizar el algoritmo genético.\n");
            break;
        case ArgumentsStatus::name_too_long:
            log.printf("Error, el nombre de la imagen supera los 1023 caracteres\n");
            return -1;
    }

    RunSetup options;
    options.state_path = kStateFile;
    options.stop = &stop_flag();
    options.record = start.record();
    return run_restoration(cfg, static_cast<std::uint32_t>(std::time(nullptr)), log, options);
}
