#include "state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "image/atomic_file.h"

namespace {

std::string directory_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the newest state at `path` the previous one as well, in one step for the
// previous name: a second name for the file under a temporary name (".NAME.enlace",
// which the engine's clearing of stale temporary files knows), renamed over the
// previous one. Where the file system has no second names, the newest is renamed:
// until the new state takes the name, only the previous one is there.
bool make_previous(const std::string& path) {
    const std::string previous = previous_state_path(path);
    const std::string slash = path.rfind('/') == std::string::npos ? "" : directory_of(path);
    const std::string link_name = slash + "." + base_of(previous) + ".enlace";
    unlink(link_name.c_str());
    if (link(path.c_str(), link_name.c_str()) == 0) {
        if (std::rename(link_name.c_str(), previous.c_str()) == 0) {
            return true;
        }
        const int saved = errno;
        unlink(link_name.c_str());
        errno = saved;
        return false;
    }
    if (errno == ENOENT) {
        return true;  // no newest state yet: the previous one stays
    }
    return std::rename(path.c_str(), previous.c_str()) == 0;
}

// Flushes the directory's entries (the new names) to the disk.
void sync_directory(const std::string& path) {
    const int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

std::string previous_state_path(const std::string& path) {
    return path + ".anterior";
}

bool write_state_file(const std::string& path, std::string_view bytes, bool keep_previous) {
    AtomicFile out(path);
    if (!out.ok()) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size() ||
        std::fflush(out.stream()) != 0 || fsync(fileno(out.stream())) != 0) {
        return false;
    }
    if (keep_previous && !make_previous(path)) {
        return false;
    }
    if (!out.commit()) {
        return false;
    }
    sync_directory(path);
    return true;
}

void remove_state_files(const std::string& path) {
    unlink(path.c_str());
    unlink(previous_state_path(path).c_str());
}

StateWriter::~StateWriter() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void StateWriter::start(const std::string& path, bool keep_previous) {
    path_ = path;
    keep_previous_ = keep_previous;
    if (!thread_.joinable() && !alone_) {
        try {
            thread_ = std::thread(&StateWriter::work, this);
        } catch (const std::system_error&) {
            alone_ = true;  // no second thread to be had: the state is written here
        }
    }
    if (alone_) {
        written_ = write_state_file(path_, buffer_, keep_previous_);
        error_ = written_ ? 0 : errno;
        return;
    }
    std::lock_guard lock(mutex_);
    busy_ = true;
    changed_.notify_all();
}

bool StateWriter::busy() {
    std::lock_guard lock(mutex_);
    return busy_;
}

bool StateWriter::wait(int& error) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    error = error_;
    const bool written = written_;
    written_ = true;
    error_ = 0;
    return written;
}

void StateWriter::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        lock.unlock();
        // The buffer belongs to this thread until busy_ is cleared.
        const bool written = write_state_file(path_, buffer_, keep_previous_);
        const int error = written ? 0 : errno;
        lock.lock();
        written_ = written;
        error_ = error;
        busy_ = false;
        changed_.notify_all();
    }
}
