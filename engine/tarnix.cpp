// Tarnix: the program's steps before the run, and the run: a new one from the 22
// arguments, or the run whose state the folder holds, with --continuar.
#include "tarnix.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "parameter_table.h"
#include "folder_lock.h"
#include "image/atomic_file.h"
#include "output_files.h"
#include "report/log.h"
#include "result_names.h"
#include "run.h"
#include "stop_signal.h"

namespace {

// Whether a file can be made in the working directory at all, found by making (and
// dropping) the kind of temporary file every result is written through.
bool can_create_files() {
    return AtomicFile(kLogName).ok();
}

// The folder's check for a run, but for the saved states: a state file damaged since it
// was written (truncated, a bit flipped, cut to its first bytes, unreadable) no longer
// matches the results' record, yet it is still one of the engine's, which the run takes
// the place of: a regular file that opens as a state, or one the record lists by its name.
OutputFolderCheck check_folder(const std::string& picture) {
    OutputFolderCheck check = check_output_folder(".", picture);
    std::erase_if(check.foreign, [](const std::string& name) {
        if (name != kStateName && name != kPreviousStateName) {
            return false;
        }
        struct stat st {};
        return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               (is_state_file(name) || record_lists(".", name));
    });
    return check;
}

// The flag of the program's continuing run.
constexpr const char* kContinueFlag = "--continuar";

// Says on the console that no file can be made here; nothing is started then.
void say_cannot_create_files(Log& log) {
    std::error_code ignored;
    const std::string here = std::filesystem::current_path(ignored).string();
    log.console(("Error, no se pueden crear ficheros en el directorio de trabajo '" + here + "'\n")
                    .c_str());
}

// Goes on with the run whose state the working directory holds. A state that cannot be
// taken is refused on the console, and nothing in the folder changes.
int continue_run(int argc, Log& log) {
    if (argc != 2) {
        log.console(
            "Error, --continuar no lleva más argumentos: la ejecución sigue con los "
            "del estado guardado\n");
        return -1;
    }
    if (!can_create_files()) {
        say_cannot_create_files(log);
        return -1;
    }
    remove_stale_temp_files(".", engine_file_names());
    const LoadedState state = load_run_state(kStateFile, true, nullptr);
    if (!state.ok()) {
        log.console(
            ("Error, no se puede continuar: " + state_refusal(state, kStateFile) + "\n").c_str());
        return -1;
    }
    // The folder is checked as for a new run: no file of the user's is replaced.
    const std::string& picture = state.saved.config.image_file;
    const OutputFolderCheck outputs = check_folder(picture);
    if (!outputs.ok()) {
        log.console(output_folder_refusal(outputs, picture).c_str());
        return -1;
    }
    OutputRecord record(".");
    RunSetup options;
    options.state_path = kStateFile;
    options.stop = &stop_flag();
    options.resume = &state;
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
    FolderLock folder_lock;
    if (folder_lock.lock(".") == FolderLockStatus::busy) {
        const pid_t holder = folder_lock_holder(".");
        log.console(("Error, ya hay un motor en marcha en este directorio" +
                     (holder > 0 ? " (proceso " + std::to_string(holder) + ")" : std::string()) +
                     "; no se inicia otro\n")
                        .c_str());
        return -1;
    }

    if (argc >= 2 && std::string(argv[1]) == kContinueFlag) {
        return continue_run(argc, log);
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

    // A file of the user's is never replaced, nor the picture to restore: the run is
    // refused before anything, the log included, is written.
    const OutputFolderCheck outputs = check_folder(cfg.image_file);
    if (!outputs.ok()) {
        log.console(output_folder_refusal(outputs, cfg.image_file).c_str());
        return -1;
    }
    // From here on every result's record is kept beside the results.
    OutputRecord record(".");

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

    // Hours of work whose results could not be kept are not started.
    if (!can_create_files()) {
        say_cannot_create_files(log);
        return -1;
    }
    // What runs killed while writing may have left, on file systems where temporary
    // files have names.
    remove_stale_temp_files(".", engine_file_names());

    RunSetup options;
    options.state_path = kStateFile;
    options.stop = &stop_flag();
    return run_restoration(cfg, static_cast<std::uint32_t>(std::time(nullptr)), log, options);
}
