// How much more memory the process may take: meminfo, rlimits and control groups read.
#include "state/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// Stands for no limit throughout. Being the largest value, it drops out of every std::min.
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// A failed call counts as no limit, like RLIM_INFINITY.
std::uint64_t getrlimit_soft(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kUnbounded;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Stops at zero, since the unsigned difference would wrap to a huge amount: a limit of 100000 with
// 204800 in use leaves 0.
std::uint64_t room(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// A whole decimal number (or "max", meaning no limit) at the start of `text`.
std::optional<std::uint64_t> parse_amount(const std::string& text) {
    // The values in /proc files are padded with blanks or tabs after the colon. A blank line is no
    // amount.
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    if (text.compare(at, 3, "max") == 0) {
        return kUnbounded;
    }
    const char* begin = text.c_str() + at;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would be
    // taken for a new one.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    // strtoull accepts a minus sign and wraps the value, so "-5" has to be refused by hand. Text
    // after the digits, such as " kB", is ignored.
    if (end == begin || errno != 0 || *begin == '-') {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

// Uses the first line alone; a file that is absent or empty gives no amount.
std::optional<std::uint64_t> read_amount(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return parse_amount(line);
}

// The "Key:   123 kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> read_kilobytes(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the comparison, so a longer key with the same beginning does not
        // match.
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            std::optional<std::uint64_t> kb = parse_amount(line.substr(key.size() + 1));
            // Guards the multiplication by 1024 against overflow. The first line with the key
            // decides, even when its value is unusable.
            if (kb && *kb <= kUnbounded / 1024) {
                return *kb * 1024;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Empty parts between separators are kept, which holds later fields at their positions, but one
// after a final separator is not: "a,,b" gives three parts and "a," gives one.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// Compares whole entries, so "memory" is found in "rw,memory" but not inside a longer word.
bool has_token(const std::string& list, const std::string& token) {
    for (const std::string& t : split(list, ',')) {
        if (t == token) {
            return true;
        }
    }
    return false;
}

// For a mount line with "/kubepods/pod7 /sys/fs/cgroup" as its fourth and fifth fields, root is
// the former and point the latter.
struct Mount {
    std::string root;   // the part of the hierarchy mounted
    std::string point;  // where
};

// The mount of the v2 hierarchy (v1 false) or of the v1 memory controller (v1 true).
std::optional<Mount> find_cgroup_mount(const std::string& mountinfo, bool v1) {
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = split(line, ' ');
        // The number of optional fields before the dash varies, so type and super options are
        // found by counting from the dash.
        auto dash = std::find(fields.begin(), fields.end(), "-");
        // dash[3] is read below, so the dash and three fields after it must be there.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) {
            continue;
        }
        const std::string& type = dash[1];
        const std::string& super_options = dash[3];
        // In v1 each controller can have its own mount of type cgroup, and only the super options
        // tell which one handles memory.
        if ((!v1 && type == "cgroup2") ||
            (v1 && type == "cgroup" && has_token(super_options, "memory"))) {
            return Mount{fields[3], fields[4]};
        }
    }
    return std::nullopt;
}

// The smallest room under the limits of the group at `path` in a hierarchy mounted at
// `mount` and of every group above it up to the mount.
std::uint64_t hierarchy_room(const std::string& root, const Mount& mount, const std::string& path,
                             const char* limit_file, const char* usage_file) {
    // The slash after the root keeps /pod70 from passing as a child of /pod7.
    const bool under = mount.root == "/" || path == mount.root ||
                       path.compare(0, mount.root.size() + 1, mount.root + "/") == 0;
    if (!under) {
        return kUnbounded;  // the group is not visible here
    }
    // Group files lie below the mount point by their path from the mounted root:
    // /kubepods/pod7/app under root /kubepods/pod7 becomes /app, and the root itself becomes
    // empty.
    std::string relative = mount.root == "/" ? path : path.substr(mount.root.size());
    while (relative.size() > 1 && relative.back() == '/') {
        relative.pop_back();
    }
    std::uint64_t best = kUnbounded;
    // Climbs one group per turn, so /user.slice/run-1.scope is followed by /user.slice and then /.
    // A group without a readable limit adds no bound but does not end the climb.
    for (;;) {
        const std::string dir = root + mount.point + (relative == "/" ? "" : relative) + "/";
        std::optional<std::uint64_t> limit = read_amount(dir + limit_file);
        std::optional<std::uint64_t> usage = read_amount(dir + usage_file);
        if (limit && *limit != kUnbounded) {
            // Unreadable usage counts as zero, so the full limit still bounds the result.
            best = std::min(best, room(*limit, usage.value_or(0)));
        }
        // Tested after the reads, so the group at the mount point is included.
        if (relative.empty() || relative == "/") {
            break;
        }
        const std::string::size_type slash = relative.rfind('/');
        // A path with no further slash also goes to "/", which guarantees that the loop ends.
        relative = slash == 0 || slash == std::string::npos ? "/" : relative.substr(0, slash);
    }
    return best;
}

std::uint64_t cgroup_room(const std::string& root) {
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    std::uint64_t best = kUnbounded;
    while (std::getline(in, line)) {
        // hierarchy-ID:controller-list:path; the path itself may hold colons.
        const std::string::size_type first = line.find(':');
        const std::string::size_type second =
            first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const std::string mountinfo = root + "/proc/self/mountinfo";
        // The v2 hierarchy is the entry with ID 0 and no controllers. A system may list v1 entries
        // beside it, so all lines are examined and the tightest room wins.
        if (id == "0" && controllers.empty()) {
            if (std::optional<Mount> mount = find_cgroup_mount(mountinfo, false)) {
                best = std::min(best,
                                hierarchy_room(root, *mount, path, "memory.max", "memory.current"));
            }
        } else if (has_token(controllers, "memory")) {
            if (std::optional<Mount> mount = find_cgroup_mount(mountinfo, true)) {
                best = std::min(best, hierarchy_room(root, *mount, path, "memory.limit_in_bytes",
                                                     "memory.usage_in_bytes"));
            }
        }
    }
    return best;
}

// sysconf reports failure as -1, which becomes no bound. Widening both factors first keeps the
// product from overflowing a 32-bit long.
std::uint64_t physical_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return kUnbounded;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::uint64_t usable_memory_bytes(const MemorySources& sources) {
    const std::string& root = sources.root;
    auto soft_limit = sources.soft_limit != nullptr ? sources.soft_limit : getrlimit_soft;

    // MemAvailable is the starting point, and physical memory replaces it when it cannot be read.
    // Each later step can only lower the amount.
    std::uint64_t usable =
        read_kilobytes(root + "/proc/meminfo", "MemAvailable").value_or(physical_bytes());
    const std::string status = root + "/proc/self/status";
    const std::uint64_t address_space = soft_limit(RLIMIT_AS);
    if (address_space != kUnbounded) {
        // If VmSize cannot be read, nothing counts as used and the whole limit is the bound.
        usable =
            std::min(usable, room(address_space, read_kilobytes(status, "VmSize").value_or(0)));
    }
    const std::uint64_t data = soft_limit(RLIMIT_DATA);
    if (data != kUnbounded) {
        usable = std::min(usable, room(data, read_kilobytes(status, "VmData").value_or(0)));
    }
    return std::min(usable, cgroup_room(root));
}
