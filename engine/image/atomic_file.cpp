#include "image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The permissions an ordinary fopen would give: 0666 less the process's umask.
mode_t default_file_mode() {
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::string destination) : destination_(std::move(destination)) {
    std::string::size_type slash = destination_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : destination_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    temp_path_ = dir + "." + base + ".XXXXXX";
    int fd = mkstemp(temp_path_.data());
    if (fd < 0) {
        temp_path_.clear();
        return;
    }
    fchmod(fd, default_file_mode());
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        int saved = errno;
        close(fd);
        unlink(temp_path_.c_str());
        temp_path_.clear();
        errno = saved;
    }
}

AtomicFile::~AtomicFile() {
    if (done_ || temp_path_.empty()) {
        return;
    }
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    unlink(temp_path_.c_str());
}

bool AtomicFile::commit() {
    if (file_ == nullptr || done_) {
        return false;
    }
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    done_ = true;
    if (ok && std::rename(temp_path_.c_str(), destination_.c_str()) == 0) {
        return true;
    }
    int saved = errno;
    unlink(temp_path_.c_str());
    errno = saved;
    return false;
}
