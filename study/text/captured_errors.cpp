// The error output caught; see captured_errors.h.
#include "text/captured_errors.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

// While the object lives, descriptor 2 points at an in-memory file and saved_ keeps a duplicate of
// the original for the destructor to put back. A negative saved_ means that nothing is caught, so
// text(), and lines() through it, come back empty. stderr is flushed before each switch and each
// reading, so that buffered output lands where it belongs.
CapturedErrors::CapturedErrors() {
    std::fflush(stderr);
    file_ = memfd_create("errores", MFD_CLOEXEC);
    saved_ = file_ < 0 ? -1 : dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) {
            close(saved_);
            saved_ = -1;
        }
    }
}

CapturedErrors::~CapturedErrors() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    if (file_ >= 0) {
        close(file_);
    }
}

std::string CapturedErrors::text() const {
    std::fflush(stderr);
    std::string text;
    if (saved_ < 0) {
        return text;
    }
    char buffer[4096];
    off_t at = 0;
    ssize_t got = 0;
    // pread keeps its own offset: file_ and descriptor 2 share one file position, and moving it
    // would make later output overwrite earlier.
    while ((got = pread(file_, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

std::vector<std::string> CapturedErrors::lines() const {
    std::vector<std::string> lines;
    const std::string all = text();
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        lines.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // An unended last line counts too: "a\n\nb" gives "a", "" and "b".
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}
