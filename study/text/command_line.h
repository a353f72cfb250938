// What the study's commands write for shells, other programs and other machines: words
// quoted for a POSIX shell, this program's own file, a folder's absolute name.
#pragma once

#include <optional>
#include <string>

// `text` as one word of a POSIX shell: unchanged when it holds only characters no shell
// reads specially, otherwise in single quotes (a quote inside written as '\'').
std::string shell_quote(const std::string& text);

// The running program, absolute, so that commands run elsewhere call this same build;
// nothing, with `error` saying why, when /proc cannot tell.
std::optional<std::string> self_executable(std::string& error);

// `dir` as an absolute path without "." or ".." parts nor a trailing "/". Symbolic links
// are kept: on a shared file system the same link may lead elsewhere on each machine,
// but the name is what every machine mounts.
std::string absolute_dir(const std::string& dir);
