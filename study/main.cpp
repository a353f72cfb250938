// tarnix-study: the program's entry. Its command line (CLI11) in Spanish, and one
// sub-command per file of commands/.
#include <clocale>
#include <cstdio>
#include <string>

#include "commands/commands.h"

namespace {

// The command line's own words in Spanish, for the help and for mistakes of use.
void speak_spanish(CLI::App& app) {
    auto formatter = app.get_formatter();
    formatter->label("Usage", "Uso");
    formatter->label("OPTIONS", "OPCIONES");
    formatter->label("Options", "Opciones");
    formatter->label("Positionals", "Argumentos");
    formatter->label("SUBCOMMAND", "ORDEN");
    formatter->label("SUBCOMMANDS", "ORDENES");
    formatter->label("Subcommands", "Órdenes");
    formatter->label("REQUIRED", "OBLIGATORIO");
    formatter->label("TEXT", "TEXTO");
    formatter->label("UINT", "ENTERO");
    formatter->label("INT", "ENTERO");
    formatter->label("FLOAT", "NÚMERO");
    formatter->column_width(32);
    app.option_defaults()->group("Opciones");
    app.set_help_flag("-h,--help", "Muestra esta ayuda y termina");
}

// CLI11's message for a mistake of use, in Spanish where it is one of the usual ones.
std::string spanish(const CLI::Error& e) {
    const std::string what = e.what();
    const std::string required = " is required";
    if (what == "A subcommand is required") {
        return "falta la orden: plan, run, run-one, replay, report, jobs, slurm o evaluate";
    }
    if (what.size() > required.size() &&
        what.compare(what.size() - required.size(), required.size(), required) == 0) {
        return "falta " + what.substr(0, what.size() - required.size());
    }
    for (const std::string unexpected : {"The following arguments were not expected: ",
                                         "The following argument was not expected: "}) {
        if (what.rfind(unexpected, 0) == 0) {
            return "argumentos de más: " + what.substr(unexpected.size());
        }
    }
    const std::string conversion = "Could not convert: ";
    if (what.rfind(conversion, 0) == 0) {
        return "valor no válido: " + what.substr(conversion.size());
    }
    return what;
}

}  // namespace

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
    for (CLI::App* command : app.get_subcommands({})) {
        if (CLI::Option* help = command->get_help_ptr()) {
            help->group("Opciones");
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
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
