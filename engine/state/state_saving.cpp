// What a run saves of itself, and when; see state_saving.h.
#include "state/state_saving.h"

#include <bit>
#include <cstdint>

#include "folder/output_files.h"
#include "parameters/parameter_table.h"

// Decides whether a saved state fits the run that would go on from it, and words the result in
// Spanish. load_run_state gives load_state a check to apply to what it reads; the LoadedState it
// returns holds one problem for the newest state and one for the previous. state_refusal turns
// these into a reason when neither was taken, and continued_line says which one was.
std::string stopped_line(int signal, std::uint32_t iteration, const std::string& path) {
    return std::string("--Detenida por ") + stop_signal_name(signal) + " tras la iteración " +
           std::to_string(iteration) + "; estado guardado en '" + path + "'\n";
}

bool same_configuration(const Config& a, const Config& b) {
    if (a.image_file != b.image_file || !(a.options == b.options)) {
        return false;
    }
    // A count's or an integer's double is exact; a real's bits tell -0 from 0.
    for (const ParameterInfo& info : numeric_parameters()) {
        if (std::bit_cast<std::uint64_t>(info.get(a)) !=
            std::bit_cast<std::uint64_t>(info.get(b))) {
            return false;
        }
    }
    return true;
}

LoadedState load_run_state(const std::string& path, bool writes_files, const Config* cfg) {
    LoadedState state;
    state.load = load_state(path, state.saved, [&](const SavedRun& saved, const std::string& file) {
        // The first check that fails names the problem, so a state of another configuration is
        // other_run even if its picture has changed too. A null cfg skips the comparison of
        // configurations.
        if (saved.writes_files != writes_files ||
            (cfg != nullptr && !same_configuration(saved.config, *cfg))) {
            return StateProblem::other_run;
        }
        // Where the engine keeps a record of its results, a state is the one it wrote
        // under that name, not another run's put in its place.
        if (!matches_record(file)) {
            return StateProblem::not_recorded;
        }
        PictureDigest now;
        // The picture digested is the one the saved state names; when cfg is given, the check
        // above has already found the two names equal.
        if (!digest_picture_file(saved.config.image_file, now)) {
            return StateProblem::missing_picture;
        }
        return now == saved.picture ? StateProblem::none : StateProblem::changed_picture;
    });
    return state;
}

namespace {

std::string newest_problem(const LoadedState& state) {
    return state_problem_text(state.load.newest, state.load.newest_version,
                              state.load.newest_picture);
}

std::string previous_problem(const LoadedState& state) {
    return state_problem_text(state.load.previous, state.load.previous_version,
                              state.load.previous_picture);
}

}  // namespace

std::string state_refusal(const LoadedState& state, const std::string& path) {
    const StateLoad& load = state.load;
    if (!state.found()) {
        return "no hay ningún estado guardado ('" + path + "')";
    }
    std::string text = "el estado guardado '" + path + "' " + newest_problem(state);
    // At least one of the two files is there by now, so when the newest is missing the previous
    // one is named here with its own problem.
    if (load.previous != StateProblem::missing) {
        text += " y el anterior '" + previous_state_path(path) + "' " + previous_problem(state);
    }
    return text;
}

std::string continued_line(const LoadedState& state, const std::string& path) {
    std::string text = "--Se continúa tras la iteración " + std::to_string(state.saved.iteration);
    if (!state.load.from_previous) {
        return text + " desde el estado guardado '" + path + "'\n";
    }
    return text + " desde el estado anterior '" + previous_state_path(path) +
           "' porque el más reciente " + newest_problem(state) + "\n";
}
