// The usable processors; see usable_cores.h.
#include "running/usable_cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The quota of a cgroup v2 folder's cpu.max ("max 100000" or "200000 100000"), in
// processors, rounded up; nothing when there is none.
std::optional<unsigned> cgroup_quota(const std::string& folder) {
    std::ifstream in(folder + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) {
        return std::nullopt;
    }
    const long long q = std::atoll(quota.c_str());
    if (q <= 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
}

}  // namespace

unsigned usable_cores() {
    unsigned cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (cores == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    // The quota of this process's control group and of every group above it.
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        std::string path = line.substr(3);
        while (true) {
            if (auto quota = cgroup_quota("/sys/fs/cgroup" + path)) {
                cores = std::min(cores, *quota);
            }
            if (path.empty() || path == "/") {
                break;
            }
            path = path.substr(0, path.rfind('/'));
        }
    }
    return std::max(cores, 1u);
}
