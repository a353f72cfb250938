#include <clocale>

#include "commands.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    CLI::App app{"tarnix-study: estudios de muchas ejecuciones del motor de restauración, "
                 "con semillas, sobre ajustes e imágenes"};
    app.require_subcommand(1);
    int status = 0;
    add_run_commands(app, status);
    add_report_command(app, status);
    add_cluster_commands(app, status);
    CLI11_PARSE(app, argc, argv);
    return status;
}
