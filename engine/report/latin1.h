// The engine's texts are written in UTF-8 in the source; the log file and the progress
// page hold them as single Latin-1 bytes.
#pragma once

#include <string>
#include <string_view>

// Every UTF-8 sequence for a character up to U+00FF becomes its single Latin-1 byte.
// Anything else (characters beyond Latin-1, bytes that are not UTF-8) passes through
// unchanged, so no byte of a file name is ever lost.
std::string to_latin1(std::string_view utf8);
