// Tests of the memory still usable, on trees of system files the tests build.
#include "state/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// The value the code under test takes as no limit.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// MemorySources takes a plain function pointer, which cannot carry state, so the fake limits live
// here and must be set before each call.
std::uint64_t fake_as = kNone;
std::uint64_t fake_data = kNone;
std::uint64_t fake_soft_limit(int resource) {
    return resource == RLIMIT_AS ? fake_as : resource == RLIMIT_DATA ? fake_data : kNone;
}

// The other lines are there to be passed over: only MemAvailable counts, 4000 kB or 4096000 bytes.
const std::pair<std::string, std::string> kMeminfo = {
    "proc/meminfo", "MemTotal:       8000 kB\nMemFree:         900 kB\nMemAvailable:   4000 kB\n"};
// VmPeak comes before VmSize with a different value, so picking the wrong line would show. The
// tabs exercise the skipping of blanks.
const std::pair<std::string, std::string> kStatus = {
    "proc/self/status", "Name:\ttarnix\nVmPeak:\t  300 kB\nVmSize:\t  200 kB\nVmData:\t   50 kB\n"};
// Has an optional field, shared:4, before the dash.
const char* const kV2Mount =
    "30 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// The cpu mount comes first, so a search by file system type alone would stop at the wrong one.
const char* const kV1Mounts =
    "25 1 0:21 / /sys/fs/cgroup/cpu rw shared:5 - cgroup cgroup rw,cpu\n"
    "26 1 0:22 / /sys/fs/cgroup/memory rw shared:6 - cgroup cgroup rw,memory\n";

// Each case builds a small tree of files and expects the tightest bound. In the parent case the
// child's "max" sets none, and the group above leaves 900000 - 250000 = 650000, below the 4096000
// available.
TEST(UsableMemoryTest, TheTightestOfAvailableMemoryLimitsAndControlGroups) {
    struct Case {
        const char* name;
        // Paths are relative to the root of the tree. A file left out of a case is one that cannot
        // be read.
        std::vector<std::pair<std::string, std::string>> files;
        // The limits are in bytes, while the amounts in the /proc files are in kB.
        std::uint64_t as = kNone;
        std::uint64_t data = kNone;
        // Also in bytes. In the damaged case "-5 kB" is refused, so nothing counts as in use and
        // the whole limit of 1000000 is expected. In the unlimited v1 case the limit is so large
        // that MemAvailable stays the smallest.
        std::uint64_t expected;
    } cases[] = {
        {"available memory alone", {kMeminfo, kStatus}, kNone, kNone, 4000 * 1024},
        {"address space less what is mapped",
         {kMeminfo, kStatus},
         1000000,
         kNone,
         1000000 - 200 * 1024},
        {"data limit less the data in use",
         {kMeminfo, kStatus},
         3000000,
         500000,
         500000 - 50 * 1024},
        {"a limit already exceeded leaves nothing", {kMeminfo, kStatus}, 100000, kNone, 0},
        {"v2: the parent's limit binds its child",
         {kMeminfo,
          {"proc/self/cgroup", "0::/user.slice/run-1.scope\n"},
          {"proc/self/mountinfo", kV2Mount},
          {"sys/fs/cgroup/user.slice/run-1.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/run-1.scope/memory.current", "100000\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "900000\n"},
          {"sys/fs/cgroup/user.slice/memory.current", "250000\n"}},
         kNone,
         kNone,
         650000},
        {"v2: the group's own limit",
         {kMeminfo,
          {"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", kV2Mount},
          {"sys/fs/cgroup/job/memory.max", "2000000\n"},
          {"sys/fs/cgroup/job/memory.current", "1800000\n"}},
         kNone,
         kNone,
         200000},
        {"v2 in a container: the mount shows the group's own subtree",
         {kMeminfo,
          {"proc/self/cgroup", "0::/kubepods/pod7/app\n"},
          {"proc/self/mountinfo",
           "30 1 0:26 /kubepods/pod7 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/app/memory.max", "1500000\n"},
          {"sys/fs/cgroup/app/memory.current", "500000\n"}},
         kNone,
         kNone,
         1000000},
        {"v1: an unlimited group sets no bound",
         {kMeminfo,
          {"proc/self/cgroup", "4:memory:/process_api/abc\n1:cpu:/\n0::/\n"},
          {"proc/self/mountinfo", std::string(kV1Mounts) + kV2Mount},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "16400384\n"}},
         kNone,
         kNone,
         4000 * 1024},
        {"v1: the memory controller's limit",
         {kMeminfo,
          {"proc/self/cgroup", "4:memory:/process_api/abc\n1:cpu:/other\n0::/\n"},
          {"proc/self/mountinfo", std::string(kV1Mounts) + kV2Mount},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "3000000\n"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "2900000\n"},
          {"sys/fs/cgroup/cpu/other/memory.limit_in_bytes", "1\n"}},
         kNone,
         kNone,
         100000},
        {"damaged files set no bound",
         {{"proc/meminfo", "MemAvailable: lots\n"},
          {"proc/self/status", "VmSize: -5 kB\n"},
          {"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", kV2Mount},
          {"sys/fs/cgroup/job/memory.max", "\n"}},
         1000000,
         kNone,
         1000000},
    };
    for (const Case& k : cases) {
        // A new directory for each case keeps one case's files from being read by the next.
        ScopedTempDir dir;
        for (const auto& [path, text] : k.files) {
            // The files are written to relative paths but read under dir.path(), so the two agree
            // only while the working directory is the scoped one.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            write_file(path, text);
        }
        fake_as = k.as;
        fake_data = k.data;
        MemorySources sources{dir.path(), fake_soft_limit};
        // The case name tells which row of the table failed.
        EXPECT_EQ(usable_memory_bytes(sources), k.expected) << k.name;
    }
}

// The directory is empty, so meminfo, status and the control group files all fail to open and the
// fallback is what remains.
TEST(UsableMemoryTest, WithNothingToReadThePhysicalMemoryIsTheBound) {
    ScopedTempDir dir;
    // The table test leaves its last limits behind, 1000000 for the address space, so both are
    // reset.
    fake_as = kNone;
    fake_data = kNone;
    MemorySources sources{dir.path(), fake_soft_limit};
    EXPECT_EQ(usable_memory_bytes(sources),
              static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
}

// Default sources mean an empty root and a null soft_limit, so the real files and getrlimit are
// used. The exact amount varies by machine, hence only a range is checked.
TEST(UsableMemoryTest, TheRealSystemGivesAPositiveAmountWithinPhysicalMemory) {
    const std::uint64_t usable = usable_memory_bytes();
    EXPECT_GT(usable, 0u);
    EXPECT_LE(usable, static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
}

}  // namespace
