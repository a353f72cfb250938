// One engine per working folder. While it runs, the engine holds an exclusive flock()
// on the folder itself (a descriptor opened on the directory), so no file is made for
// it and nothing is left behind: the kernel drops the lock when the descriptor closes,
// which includes every way the process can end, a kill among them. The holder is read
// from /proc/locks, where the kernel lists each lock with its process and the
// device and inode of the folder it is on.
#pragma once

#include <sys/types.h>

#include <string_view>

enum class FolderLockStatus {
    locked,       // this process now holds the folder's lock
    busy,         // another process holds it
    unavailable,  // the folder cannot be opened or locked here (no read right, no locks)
};

// Owns the descriptor that carries the lock; the lock goes with it.
class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of `folder` without waiting. A lock already held by this object is
    // released first. The descriptor is closed on exec, so no program started later
    // inherits the lock.
    FolderLockStatus lock(const char* folder);

    // Releases the lock; nothing when none is held.
    void release();

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The process holding the lock of the folder with device `device` and inode `inode`,
// as `proc_locks` (the text of /proc/locks) lists it; 0 when it lists none. Waiters
// ("->" lines) and locks of other kinds or other files are skipped.
pid_t folder_lock_holder_in(std::string_view proc_locks, dev_t device, ino_t inode);

// The process holding the lock of `folder` now; 0 when none does, when the folder
// cannot be found, or when /proc/locks cannot be read.
pid_t folder_lock_holder(const char* folder);
