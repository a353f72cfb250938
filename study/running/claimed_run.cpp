// One planned run done by one runner; see claimed_run.h.
#include "running/claimed_run.h"

#include <cstdio>
#include <optional>
#include <thread>

#include "running/execute.h"
#include "image/image_file.h"
#include "state/stop_signal.h"

namespace {

// What became of a run another runner finished: its record's own status.
int finished_elsewhere(const std::string& dir, const std::string& id) {
    std::string error;
    const std::optional<StudyRecord> record = read_record(record_path(dir, id), error);
    if (record && record->status == "ok") {
        std::printf("La ejecución %s ya está hecha (por otro proceso)\n", id.c_str());
        return 0;
    }
    std::fprintf(stderr, "La ejecución %s falló en otro proceso: %s\n", id.c_str(),
                 record ? record->reason.c_str() : error.c_str());
    return 1;
}

// Runs `run` to its end, or from its saved state, and writes what it left; the claim is
// held. Asked to stop (SIGTERM, SIGINT, SIGUSR1), the run saves its state and ends.
int execute_and_record(const std::string& dir, const PlannedRun& run, bool keep_best,
                       const RunClaim& claim) {
    const std::string& id = run.id;
    ExecuteOptions options;
    options.state_path = saved_state_path(dir, id);
    options.stop = &stop_flag();
    options.quiet_start = true;
    ExecutedRun result = execute_run(run, options);
    if (!result.state_refused.empty()) {
        std::fprintf(stderr, "La ejecución %s empieza de nuevo: %s\n", id.c_str(),
                     result.state_refused.c_str());
    }
    if (!result.continued.empty()) {
        std::printf("La ejecución %s sigue desde su estado guardado\n", id.c_str());
    }
    if (result.stopped) {
        std::fprintf(stderr, "La ejecución %s se detuvo por %s; su estado queda en '%s'\n",
                     id.c_str(), stop_signal_name(stop_flag().load()), options.state_path.c_str());
        return kRunStopped;
    }
    if (claim.lost()) {
        // Stopped for longer than a lease (a suspended machine, a file server that did not
        // answer): another runner has taken the run over. The same run gives the same
        // record, written by both.
        std::fprintf(stderr,
                     "Aviso: otro proceso tomó la ejecución %s mientras esta seguía; las dos "
                     "escriben el mismo registro\n",
                     id.c_str());
    }
    bool written = true;
    if (result.record.status == "ok") {
        if (keep_best) {
            written = write_png_file(dir + "/runs/" + id + ".png", result.best) && written;
        }
        written = write_trajectory(trajectory_path(dir, id), result.trajectory,
                                   result.record.run.params.pop_size) &&
                  written;
    }
    // The record comes last: it says the run is done.
    written = written && write_record(record_path(dir, id), result.record);
    if (!written) {
        std::fprintf(stderr, "Error: no se pudo escribir el registro de la ejecución %s en '%s'\n",
                     id.c_str(), dir.c_str());
        return 3;
    }
    if (result.record.status != "ok") {
        std::fprintf(stderr, "La ejecución %s falló: %s\n", id.c_str(),
                     result.record.reason.c_str());
        return 1;
    }
    std::printf("%s %s %u iteraciones, error %.17g\n", id.c_str(), result.record.stop.c_str(),
                result.record.iterations, result.record.best_error);
    return 0;
}

}  // namespace

std::string saved_state_path(const std::string& dir, const std::string& id) {
    return dir + "/runs/" + id + ".estado";
}

int run_claimed(const std::string& dir, const PlannedRun& run, const ClaimedRunOptions& options) {
    const std::string& id = run.id;
    if (run_is_done(dir, id)) {
        std::printf("La ejecución %s ya está hecha\n", id.c_str());
        return 0;
    }
    // From here on a stop signal only raises the flag: while waiting, the wait ends;
    // once the run is claimed, it stops with its state saved.
    if (!install_stop_handlers()) {
        std::fprintf(stderr, "Error: no se pudieron instalar las señales de parada\n");
        return 3;
    }
    const std::string seen =
        options.record_seen.empty() ? record_identity(dir, id) : options.record_seen;
    std::string stale_token = options.stale_token;
    ClaimWatcher watcher(options.timing);
    RunClaim claim;
    bool said_waiting = false;
    while (true) {
        if (record_identity(dir, id) != seen) {
            return finished_elsewhere(dir, id);
        }
        std::string error;
        const RunClaim::Result taken = claim.take(dir, id, stale_token, options.timing, error);
        if (taken == RunClaim::Result::taken) {
            break;
        }
        if (taken == RunClaim::Result::unavailable) {
            std::fprintf(stderr, "Error: la ejecución %s no se puede reservar: %s\n", id.c_str(),
                         error.c_str());
            return 3;
        }
        const ClaimSight sight = watcher.look(dir, id);
        if (sight.kind != ClaimSight::held) {
            stale_token = sight.token;  // free again, or abandoned: take it next
            continue;
        }
        if (!options.wait) {
            std::fprintf(stderr,
                         "La ejecución %s está en curso en %s; no se espera (--no-wait): "
                         "termina con estado %d\n",
                         id.c_str(), sight.holder.describe().c_str(), kRunBusy);
            return kRunBusy;
        }
        if (!said_waiting) {
            std::printf(
                "La ejecución %s está en curso en %s; se espera a que termine, y se retoma si "
                "su proceso termina sin acabarla\n",
                id.c_str(), sight.holder.describe().c_str());
            std::fflush(stdout);
            said_waiting = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (stop_flag().load() != 0) {
            std::fprintf(stderr, "La espera de la ejecución %s se detuvo por %s\n", id.c_str(),
                         stop_signal_name(stop_flag().load()));
            return kRunStopped;
        }
    }
    // Taken: a record written between the look above and the claim means another runner
    // finished the run meanwhile.
    if (record_identity(dir, id) != seen) {
        claim.release();
        return finished_elsewhere(dir, id);
    }
    return execute_and_record(dir, run, options.keep_best, claim);
}
