// The command line library (CLI11) speaking Spanish: the help's own words, and every
// mistake of use said in Spanish, with the checks the commands' options use.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

// The help's headings and type names in Spanish, its -h/--help flag, its columns.
void speak_spanish(CLI::App& app);

// CLI11's message for a mistake of use, in Spanish.
std::string spanish(const CLI::Error& error);

// Checks of option values, each saying in Spanish what is wrong.
CLI::Validator existing_folder();
CLI::Validator positive_number();
CLI::Validator number_between(int low, int high);
