// The saved state's files: the newest state under its own name and the one before it
// beside it (the name followed by ".anterior"), written so that a complete state is
// always there to go on from, and read back falling back on the previous one.
//
// A new state is written whole to a temporary file and flushed to the disk; only then
// does the newest one become the previous one (a second name for the same file) and the
// new one take the newest's name, each in one step. A process killed at any moment
// leaves the newest complete state under its name, and the one before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "state/beside_thread.h"
#include "image/atomic_file.h"
#include "state/saved_state.h"

// The name of the state kept before the newest one at `path`.
std::string previous_state_path(const std::string& path);

// Writes `bytes` as the newest state at `path`. `keep_previous`: the state now at `path`
// becomes the previous one; otherwise the previous one stays as it is. Each naming is
// told to `record`, if any. False (errno set) when the new state could not be written;
// the files are then as they were.
bool write_state_file(const std::string& path, std::string_view bytes, bool keep_previous,
                      NameRecord* record = nullptr);

// Removes the newest and the previous state at `path`.
void remove_state_files(const std::string& path);

// What loading found: the problem of the newest state (none when it was taken) and,
// when it could not be taken, that of the previous one.
struct StateLoad {
    StateProblem newest = StateProblem::missing;
    std::uint32_t newest_version = 0;
    StateProblem previous = StateProblem::missing;
    std::uint32_t previous_version = 0;
    bool from_previous = false;  // the previous state was taken
    std::string path;            // the file taken
    // The picture each state is of, when it reads well: each one's problem names its own.
    std::string newest_picture;
    std::string previous_picture;

    bool ok() const { return newest == StateProblem::none || from_previous; }
};

// Reads the newest state at `path` into `run`, or the previous one when the newest
// cannot be taken. `accept(run, file)` judges the state that reads well from `file`
// against the run that wants it (its picture, its parameters): StateProblem::none takes
// it, anything else is that state's problem. `run` changes only when a state is taken.
template <class Accept>
StateLoad load_state(const std::string& path, SavedRun& run, Accept&& accept);

// Writes states, the slow part beside the run: the run streams a state's bytes into a
// temporary file (begin()), which the writer's thread then flushes to the disk and names
// (finish()). One state at a time: wait() collects the outcome, and begin() waits for
// the state before. Where no thread can be started, finish() does it all itself.
class StateWriter {
  public:
    StateWriter();
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    // Opens a temporary file for the next state at `path`, after waiting for the state
    // before (whose outcome wait() still gives); its namings are told to `record`, if
    // any, which must outlive the writer's work. Null, errno set, when it cannot be made.
    std::FILE* begin(const std::string& path, NameRecord* record = nullptr);
    // Makes the state written through begin()'s file the newest at its path, on the
    // thread. `keep_previous` as for write_state_file().
    void finish(bool keep_previous);
    // Drops the state begun: the files stay as they were.
    void abandon();
    // Whether a state is in hand and not yet written.
    bool busy();
    // Waits for the state in hand: true when the last state finished was written (or
    // none was); false, with the errno of the failure, when it could not be. An outcome
    // is told once.
    bool wait(int& error);

  private:
    // Flushes, syncs and names the file begun; false with errno on failure.
    bool complete();

    std::optional<AtomicFile> file_;
    std::string path_;
    NameRecord* record_ = nullptr;
    bool keep_previous_ = true;
    // The outcome of the state finished last, set by the thread's job.
    bool written_ = true;
    int error_ = 0;
    // Last, so that it is ended, its state in hand written, before what it uses goes.
    BesideThread thread_;
};

namespace state_file_detail {
// accept(run, file), or accept(run) for a judge that needs no file.
template <class Accept>
StateProblem judge(Accept& accept, const SavedRun& run, const std::string& file) {
    if constexpr (std::is_invocable_v<Accept&, const SavedRun&, const std::string&>) {
        return accept(run, file);
    } else {
        return accept(run);
    }
}
}  // namespace state_file_detail

template <class Accept>
StateLoad load_state(const std::string& path, SavedRun& run, Accept&& accept) {
    using state_file_detail::judge;
    StateLoad load;
    SavedRun newest;
    load.newest = read_saved_run(path, newest, load.newest_version);
    if (load.newest == StateProblem::none) {
        load.newest_picture = newest.config.image_file;
        load.newest = judge(accept, newest, path);
    }
    if (load.newest == StateProblem::none) {
        load.path = path;
        run = std::move(newest);
        return load;
    }
    const std::string previous_path = previous_state_path(path);
    SavedRun previous;
    load.previous = read_saved_run(previous_path, previous, load.previous_version);
    if (load.previous == StateProblem::none) {
        load.previous_picture = previous.config.image_file;
        load.previous = judge(accept, previous, previous_path);
    }
    if (load.previous == StateProblem::none) {
        load.from_previous = true;
        load.path = previous_path;
        run = std::move(previous);
    }
    return load;
}
