// tarnix-study: the program's entry. Its command line (CLI11) in Spanish, and one
// sub-command per file of commands/.
#include <clocale>
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "commands/spanish_cli.h"

// Registers the sub-commands, labels their help in Spanish, and only then parses the command line.
// The loop covers just the commands added before it, so a new add_ call belongs above it. A help
// request ends through CLI11's own exit, a command line it cannot accept returns 2, and otherwise
// the process returns `status`.
int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    CLI::App app{
        "tarnix-study: estudios de muchas ejecuciones del motor de restauración, "
        "con semillas, sobre ajustes e imágenes"};
    speak_spanish(app);
    app.require_subcommand(1);
    int status = 0;
    add_plan_command(app, status);
    add_run_command(app, status);
    add_run_one_command(app, status);
    add_replay_command(app, status);
    add_report_command(app, status);
    add_jobs_command(app, status);
    add_slurm_command(app, status);
    add_evaluate_command(app, status);
    // With an empty filter CLI11 lists the commands registered; the form without argument lists
    // those parsed, none yet at this point.
    for (CLI::App* command : app.get_subcommands({})) {
        command->group("Órdenes");
        if (CLI::Option* help = command->get_help_ptr()) {
            help->group("Opciones");
        }
        for (const CLI::Option* option : command->get_options()) {
            label_in_spanish(app, option->get_type_name());
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // A help request is also a CLI::ParseError, so it has to be caught ahead of the general
        // case or it would be reported as an error.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "tarnix-study: %s\nUse --help para ver la ayuda.\n",
                     spanish(e).c_str());
        return 2;
    }
    return status;
}
