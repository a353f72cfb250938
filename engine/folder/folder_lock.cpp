// FolderLock: the flock() on the working folder and who holds it.
#include "folder/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

// Ties an exclusive, non-waiting flock() to the life of one directory descriptor, and finds the
// holder of such a lock by searching the text of /proc/locks. fd_ is all the state there is: -1
// means no lock, and moving, releasing or locking again hands it on or closes it, so one object at
// most owns it. Looking up the holder does not use that state: it turns a path into a device and
// inode and matches them against the kernel's list, so it also works for a folder locked by
// another process.
FolderLock::~FolderLock() {
    release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // Overwriting fd_ without this would leak the old descriptor and keep its folder locked.
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FolderLock::release() {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
}

FolderLockStatus FolderLock::lock(const char* folder) {
    // Since the old lock goes first, a failed call leaves this object holding nothing.
    release();
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FolderLockStatus::unavailable;
    }
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is read before close(), which may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? FolderLockStatus::busy : FolderLockStatus::unavailable;
    }
    fd_ = fd;
    return FolderLockStatus::locked;
}

pid_t folder_lock_holder_in(std::string_view proc_locks, dev_t device, ino_t inode) {
    // A line: "3: FLOCK  ADVISORY  WRITE 8867 fe:00:10953377 0 EOF", the device's major
    // and minor numbers in hexadecimal, the inode in decimal.
    char wanted[64];
    // Device fe:01 with inode 1234 gives "fe:01:1234". It is compared with the whole field, so
    // inode 12345 does not match.
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    while (!proc_locks.empty()) {
        const size_t end = proc_locks.find('\n');
        std::string line(proc_locks.substr(0, end));
        // A last line without a newline takes the rest of the text and empties the view, which
        // ends the loop.
        proc_locks.remove_prefix(end == std::string_view::npos ? proc_locks.size() : end + 1);
        char kind[16] = {};
        char advice[16] = {};
        char access[16] = {};
        char file[64] = {};
        long pid = 0;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.find("->") != std::string::npos) {
            continue;
        }
        // Each width is one less than its array, leaving room for the closing zero.
        if (std::sscanf(line.c_str() + colon + 1, " %15s %15s %15s %ld %63s", kind, advice, access,
                        &pid, file) == 5 &&
            std::string_view(kind) == "FLOCK" && std::string_view(file) == wanted && pid > 0) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

pid_t folder_lock_holder(const char* folder) {
    struct stat status;
    // stat() follows links, so a link to a folder yields the inode that lock() would lock through
    // it.
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return 0;
    }
    std::FILE* file = std::fopen("/proc/locks", "re");
    if (file == nullptr) {
        return 0;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return folder_lock_holder_in(text, status.st_dev, status.st_ino);
}
