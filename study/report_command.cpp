#include "commands.h"

void add_report_command(CLI::App& app, int& status) {
    (void)app;
    (void)status;
}
