#include "tarnix.h"

#include <clocale>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "config.h"
#include "fast_population.h"
#include "genetic.h"
#include "image/atomic_file.h"
#include "report/log.h"

namespace {

// Every file the engine writes into its working directory.
std::vector<std::string> engine_file_names() {
    std::vector<std::string> names = {"logfile.txt", "vista.htm", "torig.jpg",
                                      "error.jpg",   "best.jpg",  "best.tif"};
    for (char digit = '0'; digit <= '9'; ++digit) {
        names.push_back(std::string(1, digit) + ".jpg");
        names.push_back(std::string("t") + digit + ".jpg");
    }
    return names;
}

// Whether a file can be made in the working directory at all, found by making (and
// dropping) the kind of temporary file every result is written through.
bool can_create_files() {
    return AtomicFile("logfile.txt").ok();
}

}  // namespace

template <class P>
int run_to_end(P& population, RunState& run) {
    int status = 0;
    try {
        status = run_generations(population, run);
    } catch (const std::bad_alloc&) {
        // Selection may have been cut short: only the counters are read, and the
        // chromosomes are let go before anything else is asked of the memory.
        const std::uint32_t iteration = population.iteration;
        population = P();
        run.log.printf("Error, memoria insuficiente en la iteración %u\n", iteration);
        return -1;
    }
    if (run.unwritten.empty()) {
        return status;
    }
    std::string names;
    for (const std::string& file : run.unwritten) {
        names += (names.empty() ? "'" : ", '") + file + "'";
    }
    if (run.unwritten.size() == 1) {
        run.log.printf("Error, no se pudo escribir el fichero %s\n", names.c_str());
    } else {
        run.log.printf("Error, no se pudieron escribir los ficheros %s\n", names.c_str());
    }
    return 1;
}

template int run_to_end(Population&, RunState&);
template int run_to_end(FastPopulation&, RunState&);

int tarnix_main(int argc, const char* const* argv) {
    // Only the character type follows the environment (for the console's character
    // set); numbers keep "." as the decimal point.
    std::setlocale(LC_CTYPE, "");
    Log log("logfile.txt", stdout, console_is_utf8());

    log.console("Restauración de imagenes grises\n");
    log.console("Algoritmo genético con restriccion Laplaciana\n");

    Config cfg;
    switch (parse_arguments(argc, argv, cfg)) {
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

    RunState run(log, static_cast<std::uint32_t>(std::time(nullptr)));
    FastPopulation population;
    try {
        if (init_population(cfg, run, population) != 0) {
            return -1;
        }
    } catch (const std::bad_alloc&) {
        log.printf("Error, población no inicializada\n");
        return -1;
    }
    return run_to_end(population, run);
}
