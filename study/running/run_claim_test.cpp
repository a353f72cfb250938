// Claims of runs: one holder at a time, among threads of processes racing for a free run
// or for the take-over of a dead one; the take-over of a holder gone on this host at
// once and of a holder elsewhere after a lease untouched; the release.
#include "running/run_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "records/record.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

const std::string kId = "0123456789ab";

ClaimTiming fast_timing() {
    ClaimTiming timing;
    timing.refresh = 20ms;
    timing.lease = 300ms;
    return timing;
}

template <class Done>
bool wait_until(Done done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A claim file as another process would have left it.
void forge_claim(int number, const std::string& host, long pid) {
    const ClaimHolder self = ClaimHolder::self();
    write_file(claim_path(".", kId, number), "host " + host + "\nboot " + self.boot_id + "\npid " +
                                                 std::to_string(pid) + "\nstart 1\n");
}

// The pid of a process of this host that has ended and been reaped.
long ended_process() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// `count` processes try, all at once, to take the claim (with `token`); returns how many
// got it. Each stays alive, holding what it got, until all have tried: a holder that had
// ended would be taken over by the next.
int racing_takers(int count, const std::string& token) {
    int start[2], results[2], finish[2];
    EXPECT_EQ(pipe(start), 0);
    EXPECT_EQ(pipe(results), 0);
    EXPECT_EQ(pipe(finish), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            close(finish[1]);
            char c;
            (void)!read(start[0], &c, 1);  // returns when the parent closes its end
            RunClaim claim;
            std::string error;
            const bool taken =
                claim.take(".", kId, token, fast_timing(), error) == RunClaim::Result::taken;
            const char result = taken ? 'T' : 'b';
            (void)!write(results[1], &result, 1);
            (void)!read(finish[0], &c, 1);
            _exit(0);  // holding the claim: no release
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(results[1]);
    close(finish[0]);
    close(start[1]);  // go
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        char result = 0;
        EXPECT_EQ(read(results[0], &result, 1), 1);
        taken += result == 'T' ? 1 : 0;
    }
    close(finish[1]);
    close(results[0]);
    for (pid_t pid : children) {
        waitpid(pid, nullptr, 0);
    }
    return taken;
}

TEST(RunClaimTest, OneHolderAtATimeAndReleasedForTheNext) {
    ScopedTempDir dir;
    std::string error;
    RunClaim first;
    ASSERT_EQ(first.take(".", kId, "", fast_timing(), error), RunClaim::Result::taken) << error;
    const std::string text = read_file(claim_path(".", kId, 1));
    EXPECT_NE(text.find("pid " + std::to_string(getpid()) + "\n"), std::string::npos) << text;

    // Held by a live process: nobody else gets it, a watcher sees it held.
    RunClaim second;
    EXPECT_EQ(second.take(".", kId, "", fast_timing(), error), RunClaim::Result::busy);
    ClaimWatcher watcher(fast_timing());
    const ClaimSight held = watcher.look(".", kId);
    EXPECT_EQ(held.kind, ClaimSight::held);
    EXPECT_EQ(held.holder.pid, getpid());

    // Left without a record: free again, and the next claim goes above.
    first.release();
    EXPECT_EQ(watcher.look(".", kId).kind, ClaimSight::free);
    ASSERT_EQ(second.take(".", kId, "", fast_timing(), error), RunClaim::Result::taken) << error;
    EXPECT_TRUE(file_exists(claim_path(".", kId, 3)));

    // Left with an "ok" record: no claim file stays.
    StudyRecord record;
    record.run.id = kId;
    record.status = "ok";
    record.stop = "limit";
    ASSERT_TRUE(write_record(record_path(".", kId), record));
    second.release();
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(file_exists(claim_path(".", kId, n))) << n;
    }
}

TEST(RunClaimTest, AHolderGoneFromThisHostIsTakenOverAtOnce) {
    const ClaimHolder self = ClaimHolder::self();
    struct Case {
        const char* name;
        std::string boot;
        long pid;
        unsigned long long start;
        bool gone;
    };
    const Case cases[] = {
        {"ended", self.boot_id, ended_process(), 1, true},
        {"pid reused by another process", self.boot_id, self.pid, self.start + 1, true},
        {"an earlier boot", "another-boot", self.pid, self.start, true},
        {"this very process", self.boot_id, self.pid, self.start, false},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        std::filesystem::create_directory("runs");
        write_file(claim_path(".", kId, 1), "host " + self.host + "\nboot " + c.boot + "\npid " +
                                                std::to_string(c.pid) + "\nstart " +
                                                std::to_string(c.start) + "\n");
        ClaimWatcher watcher(fast_timing());
        EXPECT_EQ(watcher.look(".", kId).kind, c.gone ? ClaimSight::stale : ClaimSight::held)
            << c.name;
        RunClaim claim;
        std::string error;
        EXPECT_EQ(claim.take(".", kId, "", fast_timing(), error),
                  c.gone ? RunClaim::Result::taken : RunClaim::Result::busy)
            << c.name;
        EXPECT_EQ(file_exists(claim_path(".", kId, 2)), c.gone) << c.name;
    }

    // A zombie (ended, not yet waited for) is gone too.
    const pid_t zombie = fork();
    if (zombie == 0) {
        _exit(0);
    }
    EXPECT_TRUE(wait_until([&] { return process_is_gone(zombie, 0); }));
    waitpid(zombie, nullptr, 0);
}

// A holder on another machine is known only by its claim's lease: taken for abandoned
// once the file has gone untouched for a whole lease, by the watcher's own clock.
TEST(RunClaimTest, AHolderElsewhereIsTakenOverAfterALeaseUntouched) {
    ScopedTempDir dir;
    std::filesystem::create_directory("runs");
    forge_claim(1, "otra-maquina", 4242);
    const ClaimTiming timing = fast_timing();
    ClaimWatcher watcher(timing);
    const auto t0 = std::chrono::steady_clock::now();
    ClaimSight sight = watcher.look(".", kId, t0);
    EXPECT_EQ(sight.kind, ClaimSight::held);
    EXPECT_EQ(sight.holder.describe(), "otra-maquina (pid 4242)");
    const std::string untouched = sight.token;
    EXPECT_EQ(watcher.look(".", kId, t0 + timing.lease - 1ms).kind, ClaimSight::held);

    // Touched by its holder: the lease starts again from when that was seen.
    timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, claim_path(".", kId, 1).c_str(), times, 0), 0);
    EXPECT_EQ(watcher.look(".", kId, t0 + timing.lease + 1ms).kind, ClaimSight::held);
    sight = watcher.look(".", kId, t0 + 2 * timing.lease + 2ms);
    ASSERT_EQ(sight.kind, ClaimSight::stale);

    // Without the token nothing is taken over; with a token of the claim before its
    // last touch neither; with the token as seen stale, it is.
    RunClaim claim;
    std::string error;
    EXPECT_EQ(claim.take(".", kId, "", timing, error), RunClaim::Result::busy);
    EXPECT_EQ(claim.take(".", kId, untouched, timing, error), RunClaim::Result::busy);
    EXPECT_EQ(claim.take(".", kId, sight.token, timing, error), RunClaim::Result::taken);
}

TEST(RunClaimTest, ProcessesRacingForAFreeOrADeadRunGetItOnce) {
    ScopedTempDir dir;
    std::filesystem::create_directory("runs");
    EXPECT_EQ(racing_takers(8, ""), 1);
    EXPECT_TRUE(file_exists(claim_path(".", kId, 1)));
    EXPECT_FALSE(file_exists(claim_path(".", kId, 2)));

    // Its holder has ended (the racers have): one take-over of it, and one only.
    ClaimWatcher watcher(fast_timing());
    const ClaimSight dead = watcher.look(".", kId);
    ASSERT_EQ(dead.kind, ClaimSight::stale);
    EXPECT_EQ(racing_takers(8, dead.token), 1);
    EXPECT_TRUE(file_exists(claim_path(".", kId, 2)));
    EXPECT_FALSE(file_exists(claim_path(".", kId, 3)));
}

TEST(RunClaimTest, AHolderKeepsItsLeaseAndKnowsWhenItLostTheRun) {
    ScopedTempDir dir;
    std::string error;
    RunClaim claim;
    ASSERT_EQ(claim.take(".", kId, "", fast_timing(), error), RunClaim::Result::taken) << error;
    struct stat before {};
    ASSERT_EQ(stat(claim_path(".", kId, 1).c_str(), &before), 0);
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, claim_path(".", kId, 1).c_str(), old, 0), 0);
    EXPECT_TRUE(wait_until([] {
        struct stat st {};
        return stat(claim_path(".", kId, 1).c_str(), &st) == 0 && st.st_mtim.tv_sec != 1000;
    })) << "the holder does not touch its claim";
    EXPECT_FALSE(claim.lost());
    forge_claim(2, "otra-maquina", 4242);
    EXPECT_TRUE(wait_until([&] { return claim.lost(); }));
}

TEST(RunClaimTest, ARecordIsKnownByItsIdentity) {
    ScopedTempDir dir;
    std::filesystem::create_directory("runs");
    EXPECT_EQ(record_identity(".", kId), "-");
    StudyRecord record;
    record.run.id = kId;
    record.status = "failed";
    ASSERT_TRUE(write_record(record_path(".", kId), record));
    const std::string first = record_identity(".", kId);
    EXPECT_NE(first, "-");
    EXPECT_EQ(record_identity(".", kId), first);
    ASSERT_TRUE(write_record(record_path(".", kId), record));
    EXPECT_NE(record_identity(".", kId), first);
}

}  // namespace
