// Putting outside text into the progress page.
#pragma once

#include <string>
#include <string_view>

// Escapes &, <, >, " and ' so that the text shows as itself; characters beyond ASCII
// become numeric references.
std::string html_escape(std::string_view text);

// A file path as a relative or absolute address: letters, digits, "/" and the marks
// that an address holds unchanged stay as they are; every other byte (blanks, "%", "#",
// "?", ":", quotes, "<", ">", "&", bytes beyond ASCII, ...) becomes %XX. A run of
// leading slashes becomes one.
std::string url_encode_path(std::string_view path);
