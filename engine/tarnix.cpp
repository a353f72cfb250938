// Tarnix: the program's steps before the run, and the run.
#include "tarnix.h"

#include <clocale>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "folder_lock.h"
#include "image/atomic_file.h"
#include "output_files.h"
#include "report/log.h"
#include "run.h"

namespace {

// Whether a file can be made in the working directory at all, found by making (and
// dropping) the kind of temporary file every result is written through.
bool can_create_files() {
    return AtomicFile("logfile.txt").ok();
}

}  // namespace

int tarnix_main(int argc, const char* const* argv) {
    // Only the character type follows the environment (for the console's character
    // set); numbers keep "." as the decimal point.
    std::setlocale(LC_CTYPE, "");
    Log log("logfile.txt", stdout, console_is_utf8());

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

    Config cfg;
    const ArgumentsStatus arguments = parse_arguments(argc, argv, cfg);

    // A file of the user's is never replaced, nor the picture to restore: the run is
    // refused before anything, the log included, is written.
    const OutputFolderCheck outputs = check_output_folder(".", cfg.image_file);
    if (!outputs.ok()) {
        log.console(output_folder_refusal(outputs, cfg.image_file).c_str());
        return -1;
    }
    // From here on every result's record is kept beside the results.
    OutputRecord record(".");

    switch (arguments) {
        case ArgumentsStatus::complete:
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
        std::error_code ignored;
        const std::string here = std::filesystem::current_path(ignored).string();
        log.console(
            ("Error, no se pueden crear ficheros en el directorio de trabajo '" + here + "'\n")
                .c_str());
        return -1;
    }
    // What runs killed while writing may have left, on file systems where temporary
    // files have names.
    remove_stale_temp_files(".", engine_file_names());

    return run_restoration(cfg, static_cast<std::uint32_t>(std::time(nullptr)), log);
}
