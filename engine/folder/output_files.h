// The engine's result files in a folder, told from the user's.
//
// The engine writes its results under fixed names (engine_file_names()). It never
// replaces a file it did not write: before a run writes anything, check_output_folder
// finds the files of the user's under those names, and the run is refused when there
// are any, or when the picture to restore is itself one of the names.
//
// How the engine knows its own files: beside them it keeps a hidden record,
// kRecordName, that lists each file it wrote with its size and a 64-bit digest of its
// content (FNV-1a). A file under one of the names is the engine's when the record lists
// it with exactly that size and digest; the log, which grows while the engine runs, is
// the engine's when it begins with the size and digest the record gives it. Any other
// file under those names is the user's: one the record does not list, one whose content
// changed since, a symbolic link or a device, and every one of them when there is no
// record at all (a folder of the user's, or of an older engine that kept none: the
// engine cannot tell, so it keeps them) or the record is not one the engine wrote. A
// folder under one of the names is left alone: nothing can replace it (the write of that
// result fails, as it always did).
//
// While a run writes, an OutputRecord keeps the record true at every moment: before a
// file takes its name the record lists the new content beside the old one, so a run
// killed at any point leaves a folder the next run recognises as its own. The run owns
// its record (run_start.h) and hands it to whatever writes its files.
//
// The module uses only the C++ library, POSIX and the image layer's AtomicFile, so the
// window can make the same check before it starts an engine.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image/atomic_file.h"

// The name of the record, hidden in the folder.
inline constexpr char kRecordName[] = ".tarnix-resultados";

// The run's saved state, and the one before it (state_saving.h).
inline constexpr char kStateName[] = "tarnix.estado";
inline constexpr char kPreviousStateName[] = "tarnix.estado.anterior";

// The PNG copy of the picture to restore, for the page, when a browser cannot draw the
// picture itself (picture_needs_copy).
inline constexpr char kOriginalCopyName[] = "original.png";

// Whether the picture at `path` is in a format a browser cannot draw (PBM, PGM, PPM or
// TIFF, told from its first bytes): a run then writes its PNG copy, kOriginalCopyName,
// and the page shows that. False for JPEG, PNG and anything that cannot be read.
bool picture_needs_copy(const std::string& path);

// Every file a run writes into its working directory, by name, the record last.
std::vector<std::string> engine_file_names();

// The 64-bit FNV-1a digest of the first `limit` bytes of the open file `fd` (all of it
// when it is shorter), read with pread; `size` gets how many bytes were digested. False
// when the file cannot be read.
bool content_digest(int fd, std::uint64_t limit, std::uint64_t& digest, std::uint64_t& size);

// One content a file of the engine's may have: `size` bytes whose digest is `digest`;
// for a file that grows, its first `size` bytes.
struct FileVersion {
    bool grows = false;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
};

// What check_output_folder found.
struct OutputFolderCheck {
    // The user's files under the engine's names, in the order of engine_file_names().
    std::vector<std::string> foreign;
    // The engine's name the picture to restore has in the folder (it would be
    // replaced); empty when it has none.
    std::string picture_as_result;

    bool ok() const { return foreign.empty() && picture_as_result.empty(); }
};

// Checks the folder `dir` before a run there: which files under the engine's names the
// engine did not write, and whether `picture` (relative to `dir` unless absolute) is one
// of the engine's names in `dir` (by its name, or as the same file through a link). The
// PNG copy's name counts only for a picture that needs one.
OutputFolderCheck check_output_folder(const std::string& dir, const std::string& picture);

// Whether the record in `dir` lists a file named `name` (one of the engine's names).
bool record_lists(const std::string& dir, const std::string& name);

// Whether the file at `path` is as the record beside it lists it: the engine wrote it
// there. True as well where that cannot be judged: no record of the engine's, or a
// record that does not list the name.
bool matches_record(const std::string& path);

// The Spanish message that refuses a run for `check` (one or two lines, each ending in
// "\n"); empty when check.ok().
std::string output_folder_refusal(const OutputFolderCheck& check, const std::string& picture);

// Keeps the record of the engine's files in `dir` true while a run writes them: every
// AtomicFile given it tells it of the file it names there under one of the engine's
// names. One per folder at a time; it is meant to live for the whole run, after
// check_output_folder has found the folder free of the user's files.
class OutputRecord : public NameRecord {
  public:
    explicit OutputRecord(std::string dir = ".");
    // Writes the record once more with only the versions of the files as they stand.
    ~OutputRecord() override;
    OutputRecord(const OutputRecord&) = delete;
    OutputRecord& operator=(const OutputRecord&) = delete;

    // Whether `destination` (a path as AtomicFile is given it) is one of the engine's
    // files in this record's folder.
    bool manages(const std::string& destination) const override;

    // Before the complete file `fd` takes the name `destination`: the record lists its
    // content beside the old file's and is written. `grows`: the file is still written
    // after it is named (the log); the record then follows its beginning.
    void before_naming(const std::string& destination, int fd, bool grows) override;

    // After the naming: the old content is dropped from the record (when `named`), or
    // the new one (when not), at the next write of the record.
    void after_naming(const std::string& destination, bool named) override;

    // Writes the record now. False when it could not be written.
    bool write();

  private:
    bool write_locked();

    std::string dir_;
    std::vector<std::string> names_;  // the files it keeps, the record itself aside
    unsigned file_mode_ = 0644;       // the record's permissions: 0666 less the umask
    std::map<std::string, std::vector<FileVersion>> versions_;  // the files as they stand
    std::map<std::string, FileVersion> pending_;  // contents about to take their names
    std::mutex mutex_;
};
