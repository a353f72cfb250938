// RunStart: the lock, the folder's checks, the record and the sweep before a run.
#include "run_start.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "image/atomic_file.h"
#include "report/log.h"
#include "folder/result_names.h"
#include "state/saved_state.h"

namespace {

// The folder's check for a run. For a run that saves its state (a new one, a continued
// one), a state file damaged since it was written (truncated, a bit flipped, cut to its
// first bytes, unreadable) no longer matches the results' record, yet it is still one of
// the engine's, which the run takes the place of: a regular file that opens as a state,
// or one the record lists by its name. A replay saves no state and replaces none.
OutputFolderCheck check_folder(RunStartKind kind, const std::string& picture) {
    OutputFolderCheck check = check_output_folder(".", picture);
    if (kind == RunStartKind::replay) {
        return check;
    }
    std::erase_if(check.foreign, [](const std::string& name) {
        if (name != kStateName && name != kPreviousStateName) {
            return false;
        }
        struct stat st {};
        return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               (is_state_file(name) || record_lists(".", name));
    });
    return check;
}

// Whether a file can be made in the working directory at all, found by making (and
// dropping) the kind of temporary file every result is written through.
bool can_create_files() {
    return AtomicFile(kLogName).ok();
}

}  // namespace

RunStart::RunStart(RunStartKind kind, Log& log, std::string shown_folder)
    : kind_(kind), log_(log), shown_folder_(std::move(shown_folder)) {}

Expected<void> RunStart::lock() {
    if (lock_.lock(".") != FolderLockStatus::busy) {
        return {};
    }
    if (kind_ == RunStartKind::replay) {
        return Error{"ya hay un motor en marcha en '" + shown_folder_ + "'; no se repite aquí"};
    }
    const pid_t holder = folder_lock_holder(".");
    return Error{"Error, ya hay un motor en marcha en este directorio" +
                 (holder > 0 ? " (proceso " + std::to_string(holder) + ")" : std::string()) +
                 "; no se inicia otro\n"};
}

Expected<void> RunStart::open(const std::string& picture) {
    // A file of the user's is never replaced, nor the picture to restore: the run is
    // refused before anything, the log included, is written.
    const OutputFolderCheck outputs = check_folder(kind_, picture);
    if (!outputs.ok()) {
        return Error{output_folder_refusal(outputs, picture)};
    }
    // From here on every result's record is kept beside the results.
    record_.emplace(".");
    log_.keep_record(&*record_);
    // Hours of work whose results could not be kept are not started.
    if (!can_create_files()) {
        std::error_code ignored;
        const std::string here = std::filesystem::current_path(ignored).string();
        return Error{"Error, no se pueden crear ficheros en el directorio de trabajo '" + here +
                     "'\n"};
    }
    // What runs killed while writing may have left, on file systems where temporary
    // files have names.
    remove_stale_temp_files(".", engine_file_names());
    return {};
}
