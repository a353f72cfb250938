/*
 * Registers no sub-command: both parameters are only marked as used.
 */
#include "commands.h"

void add_cluster_commands(CLI::App& app, int& status) {
    (void)app;
    (void)status;
}
