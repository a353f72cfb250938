#include "tarnix.h"

#include <clocale>
#include <ctime>
#include <new>

#include "config.h"
#include "fast_population.h"
#include "genetic.h"
#include "report/log.h"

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
    return run_generations(population, run);
}
