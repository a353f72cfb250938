// One runner per run, through claim files beside the record; see run_claim.h.
#include "running/run_claim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/record.h"

namespace {

std::string read_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "?";
    }
    return name;
}

std::string claim_text(const ClaimHolder& holder, bool released) {
    std::string text = released ? "released\n" : "";
    text += "host " + holder.host + "\nboot " + holder.boot_id + "\npid " +
            std::to_string(holder.pid) + "\nstart " + std::to_string(holder.start) + "\n";
    return text;
}

// A claim file as read: its number, what it holds and when it was last touched.
struct ClaimFile {
    int number = 0;  // 0: the run has no claim
    std::string text;
    long long touched_ns = 0;

    bool released() const { return text.rfind("released\n", 0) == 0; }

    ClaimHolder holder() const {
        ClaimHolder holder;
        std::istringstream in(text);
        std::string key, value;
        while (in >> key >> value) {
            if (key == "host") {
                holder.host = value;
            } else if (key == "boot") {
                holder.boot_id = value;
            } else if (key == "pid") {
                holder.pid = std::atol(value.c_str());
            } else if (key == "start") {
                holder.start = std::strtoull(value.c_str(), nullptr, 10);
            }
        }
        return holder;
    }

    // The claim as seen now: its number, its holder and its last touch.
    std::string token() const {
        std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a of the text
        for (unsigned char c : text) {
            hash = (hash ^ c) * 1099511628211ULL;
        }
        char token[80];
        std::snprintf(token, sizeof token, "%d-%lld-%016llx", number, touched_ns,
                      static_cast<unsigned long long>(hash));
        return token;
    }
};

// Reads claim file `number`; false when there is none. Opening the file (rather than
// looking at its name) makes a network file system ask the server: what another machine
// wrote and closed is seen.
bool read_claim(const std::string& dir, const std::string& id, int number, ClaimFile& claim) {
    const int fd = open(claim_path(dir, id, number).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0) {
        char buffer[512];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    claim.number = number;
    claim.text = text;
    claim.touched_ns =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// The current claim of a run: the highest of an unbroken row from 1. Claims are only
// ever added above the current one, and removed all together once the run has its
// record, so the row has no gaps while the run is to be done.
ClaimFile current_claim(const std::string& dir, const std::string& id) {
    ClaimFile current;
    ClaimFile next;
    while (read_claim(dir, id, current.number + 1, next)) {
        current = next;
    }
    return current;
}

// Whether the holder of `claim` is a process of this host, this boot, that has ended.
bool holder_is_gone_here(const ClaimHolder& holder, const ClaimHolder& self) {
    if (holder.host != self.host) {
        return false;
    }
    if (holder.boot_id != self.boot_id) {
        return true;  // this host has started again since
    }
    return process_is_gone(holder.pid, holder.start);
}

// Links a complete claim file as claim `number`: true when this process made it. The
// file is written under a name of its own first, so the claim never exists half written;
// link() fails when the name exists, here or on another machine of a shared file system.
// A reply lost on the network and the call sent again can report the name as existing
// although this process made it: the link count of the file it linked tells.
bool link_claim(const std::string& dir, const std::string& id, int number, const std::string& text,
                std::string& error) {
    const ClaimHolder self = ClaimHolder::self();
    const std::string temp = dir + "/runs/." + id + ".claim." + self.host + "." +
                             std::to_string(self.pid) + "." + std::to_string(number);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "no se puede escribir en '" + dir + "/runs': " + std::strerror(errno);
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int write_errno = errno;
    if (close(fd) != 0 || !written) {
        error = "no se puede escribir en '" + dir +
                "/runs': " + std::strerror(written ? errno : write_errno);
        unlink(temp.c_str());
        return false;
    }
    const std::string name = claim_path(dir, id, number);
    bool made = link(temp.c_str(), name.c_str()) == 0;
    if (!made) {
        const int link_errno = errno;
        struct stat st {};
        made = stat(temp.c_str(), &st) == 0 && st.st_nlink == 2;
        if (!made && link_errno != EEXIST) {
            error = "no se puede crear '" + name + "': " + std::strerror(link_errno);
        }
    }
    unlink(temp.c_str());
    return made;
}

}  // namespace

ClaimHolder ClaimHolder::self() {
    static const ClaimHolder self = [] {
        ClaimHolder holder;
        holder.host = host_name();
        holder.boot_id = read_line_of("/proc/sys/kernel/random/boot_id");
        if (holder.boot_id.empty()) {
            holder.boot_id = "?";
        }
        holder.pid = getpid();
        holder.start = process_start(holder.pid).value_or(0);
        return holder;
    }();
    // The pid of this process, which differs from the cached one in a forked child.
    if (self.pid != getpid()) {
        ClaimHolder child = self;
        child.pid = getpid();
        child.start = process_start(child.pid).value_or(0);
        return child;
    }
    return self;
}

std::string ClaimHolder::describe() const {
    return (host.empty() ? std::string("?") : host) + " (pid " + std::to_string(pid) + ")";
}

std::optional<unsigned long long> process_start(long pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string stat_text = read_line_of(("/proc/" + std::to_string(pid) + "/stat").c_str());
    // "pid (name) state ppid ...": the name may hold blanks and parentheses; the fields
    // after the last ")" are plain. The start time is the 22nd field, the 20th after it.
    const std::size_t close = stat_text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream in(stat_text.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && (in >> field); ++i) {
        if (i == 3 && field == "Z") {
            return std::nullopt;  // a zombie has ended
        }
        if (i == 22) {
            return std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    return std::nullopt;
}

bool process_is_gone(long pid, unsigned long long start) {
    if (pid <= 0) {
        return true;
    }
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    const std::optional<unsigned long long> now = process_start(pid);
    // No start time: a zombie, or gone since; another start: the number was reused.
    return !now || (start != 0 && *now != start);
}

std::string claim_path(const std::string& dir, const std::string& id, int number) {
    return dir + "/runs/" + id + ".claim." + std::to_string(number);
}

std::string record_identity(const std::string& dir, const std::string& id) {
    const std::string path = dir + "/runs/" + id + ".toml";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "-";
    }
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok) {
        return "-";
    }
    return std::to_string(st.st_ino) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "-" + std::to_string(st.st_size);
}

ClaimSight ClaimWatcher::look(const std::string& dir, const std::string& id,
                              std::chrono::steady_clock::time_point now) {
    ClaimSight sight;
    const ClaimFile claim = current_claim(dir, id);
    if (claim.number == 0 || claim.released()) {
        seen_.erase(id);
        sight.kind = ClaimSight::free;
        sight.token = claim.number == 0 ? "" : claim.token();
        return sight;
    }
    sight.holder = claim.holder();
    sight.token = claim.token();
    if (holder_is_gone_here(sight.holder, ClaimHolder::self())) {
        sight.kind = ClaimSight::stale;
        return sight;
    }
    // Elsewhere: abandoned when nothing has touched it for a lease, by this clock.
    auto [it, fresh] = seen_.try_emplace(id, Seen{sight.token, now});
    if (!fresh && it->second.token != sight.token) {
        it->second = {sight.token, now};
    }
    sight.kind = now - it->second.since >= timing_.lease ? ClaimSight::stale : ClaimSight::held;
    return sight;
}

RunClaim::~RunClaim() {
    release();
}

RunClaim::Result RunClaim::take(const std::string& dir, const std::string& id,
                                const std::string& stale_token, ClaimTiming timing,
                                std::string& error) {
    release();
    std::error_code ec;
    std::filesystem::create_directories(dir + "/runs", ec);
    const ClaimHolder self = ClaimHolder::self();
    const ClaimFile current = current_claim(dir, id);
    if (current.number > 0 && !current.released() && current.token() != stale_token &&
        !holder_is_gone_here(current.holder(), self)) {
        return Result::busy;
    }
    error.clear();
    if (!link_claim(dir, id, current.number + 1, claim_text(self, false), error)) {
        return error.empty() ? Result::busy : Result::unavailable;
    }
    dir_ = dir;
    id_ = id;
    number_ = current.number + 1;
    timing_ = timing;
    stopping_ = false;
    lost_ = false;
    refresher_ = std::thread([this] { refresh_loop(); });
    return Result::taken;
}

void RunClaim::refresh_loop() {
    const std::string mine = claim_path(dir_, id_, number_);
    const std::string above = claim_path(dir_, id_, number_ + 1);
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, timing_.refresh, [this] { return stopping_; })) {
        // The time of the file's server, not this machine's: watchers only see it change.
        const bool touched = utimensat(AT_FDCWD, mine.c_str(), nullptr, 0) == 0;
        struct stat st {};
        if (!touched && errno == ENOENT) {
            lost_ = true;
        } else if (stat(above.c_str(), &st) == 0) {
            lost_ = true;
        }
    }
}

bool RunClaim::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void RunClaim::release() {
    if (number_ == 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    refresher_.join();
    const bool done = run_is_done(dir_, id_);
    if (done) {
        // Nobody runs a run with an "ok" record again: its claims go, highest first.
        const int top = current_claim(dir_, id_).number;
        for (int n = std::max(top, number_); n >= 1; --n) {
            unlink(claim_path(dir_, id_, n).c_str());
        }
    } else {
        // Still to run (a state saved, a failed record): the run is left free by a claim
        // above this one that says so, unless another process has taken it over already.
        std::string ignored;
        link_claim(dir_, id_, number_ + 1, claim_text(ClaimHolder::self(), true), ignored);
    }
    number_ = 0;
}

void release_claim_of(const std::string& dir, const std::string& id, long pid) {
    const ClaimFile current = current_claim(dir, id);
    const ClaimHolder self = ClaimHolder::self();
    if (current.number == 0 || current.released()) {
        return;
    }
    const ClaimHolder holder = current.holder();
    if (holder.host == self.host && holder.boot_id == self.boot_id && holder.pid == pid) {
        std::string ignored;
        link_claim(dir, id, current.number + 1, claim_text(holder, true), ignored);
    }
}
