// How much more memory the process may take before the system refuses it or kills it.
//
// The answer is the smallest of: the memory the system has available (MemAvailable),
// the room left under the address-space and data limits (RLIMIT_AS less the address
// space in use, RLIMIT_DATA less the data in use), and the room left under the memory
// limit of the control group the process is in and of each group above it (cgroup v2
// memory.max less memory.current; cgroup v1 memory.limit_in_bytes less
// memory.usage_in_bytes). A source that cannot be read sets no bound; with no source at
// all the answer is the machine's physical memory.
#pragma once

#include <cstdint>
#include <string>

// Where the facts come from. Tests point `root` at a tree of their own, holding
// proc/meminfo, proc/self/status, proc/self/cgroup, proc/self/mountinfo and the control
// group files under the mount points that mountinfo names, and set the limits.
struct MemorySources {
    std::string root;  // prefixed to every path read; empty for the real system
    // The soft limit of RLIMIT_AS or RLIMIT_DATA, UINT64_MAX when there is none.
    std::uint64_t (*soft_limit)(int resource) = nullptr;  // null: getrlimit
};

std::uint64_t usable_memory_bytes(const MemorySources& sources = MemorySources());
