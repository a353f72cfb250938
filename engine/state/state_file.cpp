// The saved state's files, newest and previous, written and read back; see state_file.h.
#include "state/state_file.h"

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

// Renames `from` as the previous state `previous`. Among the names `record` keeps, it
// lists the file before it takes the name, as for every result.
bool name_previous(const std::string& from, const std::string& previous, NameRecord* record) {
    if (record != nullptr && record->manages(previous)) {
        const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            record->before_naming(previous, fd, false);
            close(fd);
        }
    } else {
        record = nullptr;
    }
    const bool named = std::rename(from.c_str(), previous.c_str()) == 0;
    const int saved = errno;
    if (record != nullptr) {
        record->after_naming(previous, named);
    }
    errno = saved;
    return named;
}

// Makes the newest state at `path` the previous one as well, in one step for the
// previous name: a second name for the file under a temporary name (".NAME.enlace",
// which the engine's clearing of stale temporary files knows), renamed over the
// previous one. Where the file system has no second names, the newest is renamed:
// until the new state takes the name, only the previous one is there.
bool make_previous(const std::string& path, NameRecord* record) {
    const std::string previous = previous_state_path(path);
    const std::string slash = path.rfind('/') == std::string::npos ? "" : directory_of(path);
    const std::string link_name = slash + "." + base_of(previous) + ".enlace";
    unlink(link_name.c_str());
    if (link(path.c_str(), link_name.c_str()) == 0) {
        if (name_previous(link_name, previous, record)) {
            // Where the previous name was already the newest's file (a run killed between
            // the two namings leaves both names on one file), the renaming did nothing and
            // the second name is still there.
            unlink(link_name.c_str());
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
    return name_previous(path, previous, record);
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

namespace {

// Flushes `file`'s content to the disk, keeps the newest state at `path` as the previous
// one when asked, and names the file as the newest.
bool complete_state(AtomicFile& file, const std::string& path, bool keep_previous,
                    NameRecord* record) {
    if (std::fflush(file.stream()) != 0 || std::ferror(file.stream()) ||
        fsync(fileno(file.stream())) != 0) {
        return false;
    }
    if (keep_previous && !make_previous(path, record)) {
        return false;
    }
    if (!file.commit()) {
        return false;
    }
    sync_directory(path);
    return true;
}

}  // namespace

bool write_state_file(const std::string& path, std::string_view bytes, bool keep_previous,
                      NameRecord* record) {
    AtomicFile out(path, record);
    if (!out.ok() || std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        return false;
    }
    return complete_state(out, path, keep_previous, record);
}

void remove_state_files(const std::string& path) {
    unlink(path.c_str());
    unlink(previous_state_path(path).c_str());
}

StateWriter::StateWriter()
    : thread_([this] {
          written_ = complete();
          error_ = written_ ? 0 : errno;
      }) {}

std::FILE* StateWriter::begin(const std::string& path, NameRecord* record) {
    thread_.wait();
    path_ = path;
    record_ = record;
    file_.emplace(path, record);
    if (!file_->ok()) {
        const int saved = errno;
        file_.reset();
        errno = saved;
        return nullptr;
    }
    return file_->stream();
}

void StateWriter::abandon() {
    file_.reset();
}

bool StateWriter::complete() {
    const bool written = complete_state(*file_, path_, keep_previous_, record_);
    const int saved = errno;
    file_.reset();
    errno = saved;
    return written;
}

void StateWriter::finish(bool keep_previous) {
    keep_previous_ = keep_previous;
    thread_.start();
}

bool StateWriter::busy() {
    return thread_.busy();
}

bool StateWriter::wait(int& error) {
    thread_.wait();
    error = error_;
    const bool written = written_;
    written_ = true;
    error_ = 0;
    return written;
}
