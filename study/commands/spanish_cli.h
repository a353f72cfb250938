// The command line library (CLI11) speaking Spanish: the help's own words, and every
// mistake of use said in Spanish, with the checks the commands' options use.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

// The help's headings and type names in Spanish, its -h/--help flag, its columns.
void speak_spanish(CLI::App& app);

// The help's name for the value of an option with a check ("TEXT:CARPETA",
// "INT:[1 - 4096]"), in Spanish: the check's own name ("CARPETA", "ENTERO [1 - 4096]").
// REQUIRES: speak_spanish(app) before the sub-commands were added (they share its help).
void label_in_spanish(CLI::App& app, const std::string& type_name);

// CLI11's message for a mistake of use, in Spanish.
std::string spanish(const CLI::Error& error);

// Checks of option values, each saying in Spanish what is wrong.
CLI::Validator existing_folder();
CLI::Validator positive_number();
CLI::Validator number_between(int low, int high);
