// Words for shells, this program's own path, absolute folders; see command_line.h.
#include "text/command_line.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/spanish_messages.h"

namespace fs = std::filesystem;

// Text and paths are put into a form that still holds in another shell or working folder. The
// functions keep no state; self_executable reports failure through its result, while absolute_dir
// lets filesystem exceptions out. An empty word is quoted as '' because the shell would otherwise
// drop the argument.
std::string shell_quote(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./:=@%+,-").find(c) != std::string_view::npos;
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A quote cannot stand inside single quotes, so they are closed, \' is added and they
            // open again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::optional<std::string> self_executable(std::string& error) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "no se puede saber la ruta de este programa (/proc/self/exe): " +
                spanish_errno(ec.value());
        return std::nullopt;
    }
    return self.string();
}

std::string absolute_dir(const std::string& dir) {
    std::string path = fs::absolute(dir).lexically_normal().string();
    // The normal form keeps a trailing "/" ("/a/b/../" gives "/a/"); the size test leaves the root
    // "/" whole.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}
