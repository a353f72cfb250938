// Tests of the folder's lock: one holder, released however it ends, the holder named.
#include "folder/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

// Checks the lock against real temporary folders, with a second object and a forked child as
// rivals, and the search for the holder against hand-written lines of /proc/locks. The tests use
// "." and the temporary folder's path as two names for one folder, so they also show that the lock
// belongs to the folder and not to the path used.
TEST(FolderLockTest, ASecondLockOnTheFolderIsBusyUntilTheFirstIsReleased) {
    ScopedTempDir dir;
    FolderLock first;
    ASSERT_EQ(first.lock("."), FolderLockStatus::locked);
    EXPECT_EQ(folder_lock_holder("."), getpid());
    EXPECT_EQ(folder_lock_holder(dir.path().c_str()), getpid());

    // flock conflicts between open descriptions, also within one process.
    FolderLock second;
    EXPECT_EQ(second.lock(dir.path().c_str()), FolderLockStatus::busy);
    EXPECT_FALSE(second.held());

    // The move hands the descriptor over without closing it, so the folder stays locked until
    // `moved` releases it.
    FolderLock moved = std::move(first);
    EXPECT_EQ(second.lock("."), FolderLockStatus::busy);
    moved.release();
    EXPECT_EQ(folder_lock_holder("."), 0);
    EXPECT_EQ(second.lock("."), FolderLockStatus::locked);
}

TEST(FolderLockTest, AKilledHolderLeavesTheFolderFree) {
    ScopedTempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child opens its own descriptor after the fork, so the parent shares no part of the lock.
    const pid_t child = fork();
    if (child == 0) {
        FolderLock lock;
        const char state = lock.lock(".") == FolderLockStatus::locked ? 'y' : 'n';
        (void)!write(ready[1], &state, 1);
        // The child sleeps with the lock held until it is killed, so no destructor runs and only
        // the kernel can free the folder.
        pause();
        _exit(0);
    }
    // With the parent's writing end closed, the read below returns 0 instead of blocking if the
    // child dies before it reports.
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    ASSERT_EQ(state, 'y');
    EXPECT_EQ(folder_lock_holder("."), child);
    FolderLock mine;
    EXPECT_EQ(mine.lock("."), FolderLockStatus::busy);

    kill(child, SIGKILL);
    // SIGKILL takes effect in its own time; once the child has been reaped its descriptors are
    // closed and the lock is gone.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(folder_lock_holder("."), 0);
    EXPECT_EQ(mine.lock("."), FolderLockStatus::locked);
}

TEST(FolderLockTest, AFolderThatCannotBeOpenedIsUnavailable) {
    ScopedTempDir dir;
    FolderLock lock;
    EXPECT_EQ(lock.lock("no-such-folder"), FolderLockStatus::unavailable);
    // The file exists and can be read, but O_DIRECTORY makes the open fail on anything that is not
    // a folder.
    write_file("file", "x");
    EXPECT_EQ(lock.lock("file"), FolderLockStatus::unavailable);
    EXPECT_EQ(folder_lock_holder("no-such-folder"), 0);
}

TEST(FolderLockTest, TheHolderIsReadFromTheKernelsListOfLocks) {
    // The lines below write this device as "fe:01", the two-digit hexadecimal form the search
    // builds.
    const dev_t device = makedev(0xfe, 0x01);
    struct Case {
        const char* text;
        pid_t holder;
    };
    const Case cases[] = {
        {"1: FLOCK  ADVISORY  WRITE 8867 fe:01:1234 0 EOF\n", 8867},
        // Another file, another device, a byte-range lock, a waiter.
        {"1: FLOCK  ADVISORY  WRITE 8867 fe:01:12345 0 EOF\n", 0},
        {"1: FLOCK  ADVISORY  WRITE 8867 fe:02:1234 0 EOF\n", 0},
        {"1: POSIX  ADVISORY  WRITE 8867 fe:01:1234 0 EOF\n", 0},
        {"1: FLOCK  ADVISORY  WRITE 11 fe:01:1234 0 EOF\n"
         "1: -> FLOCK  ADVISORY  WRITE 22 fe:01:1234 0 EOF\n",
         11},
        {"1: POSIX  ADVISORY  WRITE 5 fe:01:99 0 EOF\n"
         "2: -> FLOCK  ADVISORY  WRITE 22 fe:01:1234 0 EOF\n"
         "3: FLOCK  ADVISORY  WRITE 33 fe:01:1234 0 EOF",
         33},
        {"", 0},
        {"garbage\n\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folder_lock_holder_in(c.text, device, 1234), c.holder) << c.text;
    }
}

}  // namespace
