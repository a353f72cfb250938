// What the libraries and the engine's image layer say in English, said in Spanish: the
// TOML library's parse errors (study files, records), the image layer's diagnostics
// ("FILE: REASON" on the error output) and the system's error numbers.
#pragma once

#include <string>
#include <string_view>

// `description` (a toml::parse_error's) in Spanish. A message not known here becomes a
// general one ("sintaxis TOML no válida").
std::string spanish_toml_error(std::string_view description);

// REASON of one line the image layer wrote about `path`, in Spanish; a line it does not
// know becomes a general one. Empty for the engine's chatter that says nothing of the
// picture ("Image is cast into float").
std::string spanish_image_message(const std::string& line, const std::string& path);

// errno `number` as strerror would say it, in Spanish.
std::string spanish_errno(int number);
