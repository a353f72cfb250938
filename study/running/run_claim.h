// One runner per run: a run of a study folder is claimed by the process that runs it,
// with files beside its record that every machine sharing the folder sees.
//
// A claim is a file runs/ID.claim.N (N = 1, 2, ...) naming its holder: host name, boot
// id, process id and the process's start time. The current claim of a run is the one of
// the highest N. A claim is made by linking a complete file to the name: the link fails
// when the name exists, on one machine or across a shared file system, so of two
// processes that want the same claim exactly one gets it. Its holder touches the file
// every few seconds (its lease); a claim whose holder is known dead on this host (the
// process gone, or another boot), or whose file nobody has touched for a whole lease by
// the watcher's own clock, may be taken over: by linking claim N+1, which again only one
// process can do. Claims stay until the run ends (a record written) or is left (a state
// saved, an interruption); its holder then removes them, highest first.
//
// A process that takes a claim checks the record again afterwards: a run done by
// another runner meanwhile is not run twice.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// How often a holder touches its claim, and how long a watcher waits, seeing the claim
// unchanged, before it takes the claim for abandoned.
struct ClaimTiming {
    std::chrono::milliseconds refresh{10000};
    std::chrono::milliseconds lease{60000};
};

// Who holds a claim.
struct ClaimHolder {
    std::string host;
    std::string boot_id;
    long pid = 0;
    unsigned long long start = 0;  // the process's start, in clock ticks since boot

    // This process.
    static ClaimHolder self();
    // "nodo1 (pid 1234)".
    std::string describe() const;
};

// What a watcher sees of a run's claim.
struct ClaimSight {
    enum Kind {
        free,   // no claim: anyone may take it
        held,   // a live holder, or one not yet known dead
        stale,  // its holder is dead on this host, or it went untouched for a lease
    };
    Kind kind = free;
    ClaimHolder holder;  // held and stale
    // Names the claim as seen, its lease included: a take-over of it succeeds only while
    // the claim is still exactly this one.
    std::string token;
};

// Whether process `pid` on this host, started at `start`, is gone. A zombie is gone.
bool process_is_gone(long pid, unsigned long long start);

// The start time of process `pid` (clock ticks since boot); nothing when there is none.
std::optional<unsigned long long> process_start(long pid);

// Looks at claims of others, remembering what it saw of each run, so that a claim left
// untouched for a lease is known.
class ClaimWatcher {
  public:
    explicit ClaimWatcher(ClaimTiming timing = {}) : timing_(timing) {}

    ClaimSight look(const std::string& dir, const std::string& id) {
        return look(dir, id, std::chrono::steady_clock::now());
    }
    // As seen at `now` of this watcher's clock (the tests set it).
    ClaimSight look(const std::string& dir, const std::string& id,
                    std::chrono::steady_clock::time_point now);

  private:
    struct Seen {
        std::string token;
        std::chrono::steady_clock::time_point since;
    };
    ClaimTiming timing_;
    std::map<std::string, Seen> seen_;
};

// A claim this process holds. While it lives, a thread touches the file every refresh;
// release() or the destructor removes it.
class RunClaim {
  public:
    enum class Result {
        taken,        // this process holds the run
        busy,         // another holds it (or took it over first)
        unavailable,  // the claim cannot be written (a read-only folder...); see error
    };

    RunClaim() = default;
    ~RunClaim();
    RunClaim(const RunClaim&) = delete;
    RunClaim& operator=(const RunClaim&) = delete;

    // Takes the claim of run `id` in study folder `dir`: a free run, or, when `stale`
    // is the token of the current claim as a watcher saw it stale, that claim's take-over.
    // A claim whose holder is known dead on this host is taken over without a token.
    Result take(const std::string& dir, const std::string& id, const std::string& stale_token,
                ClaimTiming timing, std::string& error);

    // Removes the claim's files, highest first; nothing when none is held.
    void release();

    bool held() const { return number_ > 0; }
    // Whether another process has taken the run over from this one (a claim above this
    // one appeared, or this one vanished), as of the last refresh.
    bool lost() const;

  private:
    void refresh_loop();

    std::string dir_, id_;
    int number_ = 0;
    ClaimTiming timing_;
    std::thread refresher_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool lost_ = false;
};

// Leaves run `id` free when its current claim is held by process `pid` of this host,
// which has ended: what a parent does for a child that could not release its claim.
void release_claim_of(const std::string& dir, const std::string& id, long pid);

// The name of claim `number` of run `id`.
std::string claim_path(const std::string& dir, const std::string& id, int number);

// What identifies the record file of a run as it is now (inode, time, size); "-" when
// there is none. A record written since has another identity.
std::string record_identity(const std::string& dir, const std::string& id);
