// Tests of whole-file writes: nothing half written, links replaced, stale files removed.
#include "image/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The entries of the current directory, sorted.
std::vector<std::string> listing() {
    std::vector<std::string> names;
    // The iterator skips "." and ".." but returns other names that start with a dot, so a leftover
    // ".NAME.XXXXXX" file shows up here.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets the tests compare whole lists and index into
    // them.
    std::sort(names.begin(), names.end());
    return names;
}

// A child that opens a temporary file for `destination`, writes into it and is killed
// before it can commit. Returns the signal that ended it.
int killed_while_writing(const std::string& destination, TempKind kind) {
    // The kill has to hit a process of its own: the parent survives to look at what was left in
    // the directory.
    pid_t pid = fork();
    if (pid == 0) {
        AtomicFile file(destination, kind);
        if (!file.ok()) {
            _exit(1);
        }
        std::fputs("half a picture", file.stream());
        // Moves the text from the stdio buffer to the file, so the kill finds a temporary file
        // that already has content.
        std::fflush(file.stream());
        // SIGKILL cannot be caught, so the destructor of `file` does not run and cannot tidy up.
        // Only the kernel's own cleanup is left.
        raise(SIGKILL);
        _exit(2);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child that left through _exit(1) or _exit(2) gives -1, which fails the callers' comparison
    // with SIGKILL.
    return WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1;
}

TEST(AtomicFileTest, AKillWhileWritingLeavesNothingWhereUnnamedFilesExist) {
    ScopedTempDir dir;
    write_file("best.jpg", "old");
    ASSERT_EQ(killed_while_writing("best.jpg", TempKind::unnamed_if_possible), SIGKILL);
    // This holds where the test directory's file system supports O_TMPFILE. With the named
    // fallback the killed child would leave a second entry.
    EXPECT_EQ(listing(), std::vector<std::string>{"best.jpg"});
    EXPECT_EQ(read_file("best.jpg"), "old");
}

TEST(AtomicFileTest, StaleNamedFilesOfAKillAreRemovedAndNothingElse) {
    ScopedTempDir dir;
    ASSERT_EQ(killed_while_writing("best.jpg", TempKind::named), SIGKILL);
    ASSERT_EQ(killed_while_writing("vista.htm", TempKind::named), SIGKILL);
    std::vector<std::string> stale = listing();
    // One leftover per killed child. The list is sorted and 'b' comes before 'v', so stale[0]
    // belongs to best.jpg and stale[1] to vista.htm.
    ASSERT_EQ(stale.size(), 2u);
    EXPECT_TRUE(is_temp_name_for(stale[0], "best.jpg")) << stale[0];
    EXPECT_TRUE(is_temp_name_for(stale[1], "vista.htm")) << stale[1];

    // Names close to ours that the user may own, and entries that are not files.
    const std::vector<std::string> kept = {
        ".best.jpg.abcde",  ".best.jpg.abcdefg", ".best.jpg.ab-def",
        ".best.jpgXabcdef", ".other.jpg.abcdef", "best.jpg.abcdef",
        ".best.jpg.DIR123", ".best.jpg.LINK12",  "target.txt"};
    for (const std::string& name : kept) {
        if (name == ".best.jpg.DIR123") {
            std::filesystem::create_directory(name);
        } else if (name == ".best.jpg.LINK12") {
            std::filesystem::create_symlink("target.txt", name);
        } else {
            write_file(name, "user's");
        }
    }
    // The two leftovers account for the 2; "0.jpg" has no temporary file and adds nothing to the
    // count.
    EXPECT_EQ(remove_stale_temp_files(".", {"vista.htm", "best.jpg", "0.jpg"}), 2);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(read_file("target.txt"), "user's");
}

TEST(AtomicFileTest, CommitReplacesFilesAndLinksButNeverWritesThroughALink) {
    for (TempKind kind : {TempKind::unnamed_if_possible, TempKind::named}) {
        ScopedTempDir dir;
        write_file("target.txt", "precious");
        std::filesystem::create_symlink("target.txt", "vista.htm");
        // A dangling link: writing through it would create "nowhere", which the listing below
        // would reveal.
        std::filesystem::create_symlink("nowhere", "error.jpg");
        // Much longer than "fresh", so overwriting in place without truncation would leave old
        // bytes behind and fail the comparison.
        write_file("best.jpg", std::string(5000, 'x'));
        for (const char* name : {"vista.htm", "error.jpg", "best.jpg", "new.jpg"}) {
            AtomicFile file(name, kind);
            ASSERT_TRUE(file.ok()) << name;
            std::fputs("fresh", file.stream());
            EXPECT_TRUE(file.commit()) << name;
            EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
            EXPECT_EQ(read_file(name), "fresh") << name;
        }
        EXPECT_EQ(read_file("target.txt"), "precious");
        EXPECT_EQ(listing(), (std::vector<std::string>{"best.jpg", "error.jpg", "new.jpg",
                                                       "target.txt", "vista.htm"}));
        struct stat st;
        ASSERT_EQ(stat("new.jpg", &st), 0);
        // A temporary file left with owner-only permissions would fail here. The check also
        // assumes a umask that lets the group read.
        EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "readable like any ordinary file";
    }
}

TEST(AtomicFileTest, FailuresLeaveTheDestinationAsItWasAndNoTemporaryFile) {
    for (TempKind kind : {TempKind::unnamed_if_possible, TempKind::named}) {
        ScopedTempDir dir;
        write_file("kept.jpg", "old");
        // A directory that is not empty cannot be replaced by a file, so naming the temporary file
        // "taken.jpg" must fail.
        std::filesystem::create_directories("taken.jpg/occupied");
        {
            // The inner braces end this object's life without a commit(), so its destructor has to
            // discard the file before the checks.
            AtomicFile abandoned("kept.jpg", kind);
            ASSERT_TRUE(abandoned.ok());
            std::fputs("never committed", abandoned.stream());
        }
        AtomicFile blocked("taken.jpg", kind);
        ASSERT_TRUE(blocked.ok());
        std::fputs("no room", blocked.stream());
        EXPECT_FALSE(blocked.commit());
        EXPECT_FALSE(blocked.commit()) << "a second commit changes nothing";
        EXPECT_EQ(read_file("kept.jpg"), "old");
        // `blocked` is still alive here, so its temporary file must have been removed by the
        // failed commit() and not by the destructor.
        EXPECT_EQ(listing(), (std::vector<std::string>{"kept.jpg", "taken.jpg"}));
    }
}

TEST(AtomicFileTest, CommitOpenKeepsWritingToTheNamedFile) {
    for (TempKind kind : {TempKind::unnamed_if_possible, TempKind::named}) {
        ScopedTempDir dir;
        write_file("target.txt", "precious");
        std::filesystem::create_symlink("target.txt", "logfile.txt");
        AtomicFile file("logfile.txt", kind);
        ASSERT_TRUE(file.ok());
        std::FILE* log = file.commit_open();
        ASSERT_NE(log, nullptr);
        // The name is taken before anything is written, so a reader already finds an empty file
        // instead of the old link.
        EXPECT_EQ(read_file("logfile.txt"), "");
        std::fputs("first line\n", log);
        // read_file() sees only what has left the stdio buffer of `log`.
        std::fflush(log);
        EXPECT_EQ(read_file("logfile.txt"), "first line\n");
        // After commit_open() the stream belongs to the caller; the destructor of `file` must not
        // close it again.
        std::fclose(log);
        EXPECT_EQ(read_file("target.txt"), "precious");
        EXPECT_EQ(listing(), (std::vector<std::string>{"logfile.txt", "target.txt"}));
    }
}

}  // namespace
