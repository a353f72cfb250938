// AtomicFile: a file written under a temporary name and given its own when complete.
#include "image/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

constexpr char kTempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempSuffix = 6;

// The permissions an ordinary fopen would give: 0666 less the process's umask.
mode_t default_file_mode() {
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh candidate name for a temporary file beside `destination`. Uniqueness comes
// from the caller retrying on EEXIST, so the letters only need to differ often.
std::string temp_candidate(const std::string& destination) {
    thread_local unsigned long long state = 0;  // snapshots are written on a second thread
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    state = state * 6364136223846793005ULL + 1442695040888963407ULL +
            static_cast<unsigned long long>(now.tv_nsec) +
            static_cast<unsigned long long>(getpid());
    std::string name = directory_of(destination) + "." + base_of(destination) + ".";
    unsigned long long bits = state >> 16;
    for (int i = 0; i < kTempSuffix; ++i) {
        name += kTempLetters[bits % (sizeof kTempLetters - 1)];
        bits /= sizeof kTempLetters - 1;
    }
    return name;
}

// Gives the open unnamed file `fd` the name `path`; fails with EEXIST if the name is
// taken. The /proc link works for any user; AT_EMPTY_PATH serves where /proc is
// missing (it needs privileges).
bool link_unnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT) {
        return false;
    }
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Names the unnamed file `fd` as `destination`, replacing any entry of that name. A
// name that is taken needs a second, temporary name first, since linkat never
// replaces: it exists only between the two calls.
bool name_unnamed(int fd, const std::string& destination) {
    if (link_unnamed(fd, destination)) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_candidate(destination);
        if (!link_unnamed(fd, temp)) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (std::rename(temp.c_str(), destination.c_str()) == 0) {
            return true;
        }
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return false;
}

}  // namespace

AtomicFile::AtomicFile(std::string destination, TempKind kind, NameRecord* record)
    : destination_(std::move(destination)), record_(record) {
    // An unnamed file gets its name through /proc (or, without /proc, only with a
    // privilege the engine seldom has): without /proc the named kind is the safe one.
    static const bool can_name_unnamed = access("/proc/self/fd", F_OK) == 0;
    int fd = -1;
    if (kind == TempKind::unnamed_if_possible && can_name_unnamed) {
        const std::string dir = directory_of(destination_);
        fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  default_file_mode());
    }
    if (fd < 0) {
        // The file system knows no unnamed files (or the directory refuses any file;
        // then mkstemp fails too, with the reason).
        temp_path_ = directory_of(destination_) + "." + base_of(destination_) + ".XXXXXX";
        fd = mkostemp(temp_path_.data(), O_CLOEXEC);
        if (fd < 0) {
            temp_path_.clear();
            return;
        }
        fchmod(fd, default_file_mode());
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        int saved = errno;
        close(fd);
        if (!temp_path_.empty()) {
            unlink(temp_path_.c_str());
        }
        temp_path_.clear();
        errno = saved;
    }
}

AtomicFile::~AtomicFile() {
    if (!done_) {
        discard();
    }
}

void AtomicFile::discard() {
    int saved = errno;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
    }
    done_ = true;
    errno = saved;
}

bool AtomicFile::flush_and_name(bool keeps_writing) {
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        return false;
    }
    // One of the names a record keeps: it lists the new content before the name
    // changes, and keeps only the content that has the name after.
    NameRecord* record = record_ != nullptr && record_->manages(destination_) ? record_ : nullptr;
    if (record != nullptr) {
        record->before_naming(destination_, fileno(file_), keeps_writing);
    }
    bool named;
    if (temp_path_.empty()) {
        named = name_unnamed(fileno(file_), destination_);
    } else {
        named = std::rename(temp_path_.c_str(), destination_.c_str()) == 0;
    }
    if (record != nullptr) {
        const int saved = errno;
        record->after_naming(destination_, named);
        errno = saved;
    }
    return named;
}

bool AtomicFile::commit() {
    // Named now: a failing close no longer removes anything, but it is still reported.
    std::FILE* file = name_and_hand_over(false);
    return file != nullptr && std::fclose(file) == 0;
}

std::FILE* AtomicFile::commit_open() {
    return name_and_hand_over(true);
}

std::FILE* AtomicFile::name_and_hand_over(bool keeps_writing) {
    if (file_ == nullptr || done_) {
        return nullptr;
    }
    if (!flush_and_name(keeps_writing)) {
        discard();
        return nullptr;
    }
    temp_path_.clear();
    done_ = true;
    std::FILE* file = file_;
    file_ = nullptr;
    return file;
}

bool is_temp_name_for(const std::string& entry, const std::string& destination) {
    const std::string stem = "." + destination + ".";
    if (entry.size() != stem.size() + kTempSuffix || entry.compare(0, stem.size(), stem) != 0) {
        return false;
    }
    for (std::size_t i = stem.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

int remove_stale_temp_files(const std::string& dir, const std::vector<std::string>& destinations) {
    struct DirCloser {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, DirCloser> listing(opendir(dir.c_str()));
    if (!listing) {
        return 0;
    }
    const int dir_fd = dirfd(listing.get());
    int removed = 0;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        bool ours = false;
        for (const std::string& destination : destinations) {
            ours = ours || is_temp_name_for(name, destination);
        }
        struct stat st;
        if (ours && fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && unlinkat(dir_fd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

bool write_file_atomically(const std::string& path, std::string_view content, NameRecord* record) {
    AtomicFile out(path, record);
    if (!out.ok()) {
        return false;
    }
    if (!content.empty() &&
        std::fwrite(content.data(), 1, content.size(), out.stream()) != content.size()) {
        return false;
    }
    return out.commit();
}
