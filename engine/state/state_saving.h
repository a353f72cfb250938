// What a run saves of itself, and when: the saved state's place, its cadence, the flag
// that asks the run to stop, and the saving's own bookkeeping. The generation loop
// (genetic.h) saves through it at the end of a generation: after each snapshot (once
// the snapshot's files are written), every `every` seconds of run time, and when the
// flag is raised, after which the run stops. A run that ends on a stopping rule removes
// its saved state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/saved_state.h"
#include "state/state_file.h"
#include "state/stop_signal.h"

// Seconds of run time between two saved states, besides those of the snapshots.
inline constexpr long long kDefaultSaveSeconds = 300;

// The exit status of a run that stopped when asked, with its state saved.
inline constexpr int kStoppedStatus = 3;

struct StateSaving {
    std::string path;  // the newest state's file; the previous one beside it
    long long every = kDefaultSaveSeconds;
    const StopFlag* stop = nullptr;  // none: nobody asks the run to stop
    PictureDigest picture;           // of the input picture's file
    std::uint32_t seed = 0;
    // What the run's watcher keeps, for the state to carry. Empty: nothing.
    std::function<std::string()> watcher_view;

    // The run time (seconds since the first pass) at which the next state falls due.
    long long next_due = kDefaultSaveSeconds;
    bool after_snapshot = false;  // a snapshot was taken since the last state
    // Whether the newest state becomes the previous one when the next is written: not
    // while the newest is one the run could not take.
    bool keep_previous = true;
    NameRecord* record = nullptr;      // told of every state's naming; none: nobody
    SavedRun fields;                   // reused from one state to the next
    std::vector<std::size_t> holder;   // a chromosome of each distinct picture
    std::vector<std::uint8_t> buffer;  // one picture on its way to the file
    StateWriter writer;
};

// A saved state read for a run that wants to go on from it.
struct LoadedState {
    SavedRun saved;
    StateLoad load;
    bool ok() const { return load.ok(); }
    // Whether any state file is there, good or not.
    bool found() const {
        return load.newest != StateProblem::missing || load.previous != StateProblem::missing;
    }
};

// Reads the state at `path` (or the previous one beside it) for a run that writes the
// program's files or not (`writes_files`), and, when `cfg` is given, has that
// configuration; a state is taken only if its picture is there and unchanged.
LoadedState load_run_state(const std::string& path, bool writes_files, const Config* cfg);

// Why no state could be taken, one line in Spanish without its end: "el estado guardado
// 'tarnix.estado' está truncado (incompleto) y el anterior ... no existe".
std::string state_refusal(const LoadedState& state, const std::string& path);

// The one line a continued run logs where it goes on: "--Se continúa tras la iteración
// 500 desde el estado guardado 'tarnix.estado'\n", and when the previous state was
// taken, which and why.
std::string continued_line(const LoadedState& state, const std::string& path);

// Whether two configurations are the same run's: every parameter the same to the bit, and
// the same options.
bool same_configuration(const Config& a, const Config& b);

// The line a run stopped by `signal` logs: "--Detenida por SIGTERM tras la iteración 500;
// estado guardado en 'tarnix.estado'\n".
std::string stopped_line(int signal, std::uint32_t iteration, const std::string& path);
