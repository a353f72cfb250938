// A file that appears under its final name only once it is complete.
//
// The content goes to a temporary file in the destination's directory; commit() gives
// it the destination's name in one step, replacing whatever entry had that name (a
// symbolic link is replaced, never followed). Without a successful commit() the
// temporary file disappears and the destination is left as it was.
//
// The temporary file is unnamed where the file system allows it (O_TMPFILE), so a
// process killed while writing leaves nothing behind. Elsewhere it is a named file
// ".NAME.XXXXXX" beside the destination (NAME the destination's own name, X six letters
// or digits), which a kill leaves; remove_stale_temp_files() clears those later.
//
// A file given a NameRecord is named with the record told, before and after, so that a
// record of the files written (the engine's, output_files.h) stays true at every moment.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Keeps account of the files that take their names in a folder: the engine's record of
// its results is one. Told from the thread that names the file; it serialises itself.
class NameRecord {
  public:
    virtual ~NameRecord() = default;
    // Whether `destination` (a path as AtomicFile is given it) is one of the names kept.
    virtual bool manages(const std::string& destination) const = 0;
    // Before the complete file `fd` takes the name `destination`. `grows`: the file is
    // still written after it is named.
    virtual void before_naming(const std::string& destination, int fd, bool grows) = 0;
    // After the naming, whether or not the file took the name (`named`).
    virtual void after_naming(const std::string& destination, bool named) = 0;
};

enum class TempKind {
    unnamed_if_possible,  // O_TMPFILE, or a named file where the file system refuses it
    named,                // always ".NAME.XXXXXX" (as on file systems without O_TMPFILE)
};

class AtomicFile {
  public:
    // Creates the temporary file; check ok() before writing. `record`, when not null and
    // it manages the destination, is told of the naming; it must outlive the file.
    explicit AtomicFile(std::string destination, TempKind kind = TempKind::unnamed_if_possible,
                        NameRecord* record = nullptr);
    AtomicFile(std::string destination, NameRecord* record)
        : AtomicFile(std::move(destination), TempKind::unnamed_if_possible, record) {}
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    std::FILE* stream() { return file_; }
    // The temporary file's name; empty while it has none.
    const std::string& temp_path() const { return temp_path_; }

    // Flushes, names and closes. False (with errno set) if any step failed; the
    // temporary file is then removed.
    bool commit();

    // Flushes and names the file as commit() does but hands over the open stream: what
    // is written to it afterwards goes to the named file, and the caller closes it.
    // Null (errno set) on failure; the temporary file is then removed.
    std::FILE* commit_open();

  private:
    std::FILE* name_and_hand_over(bool keeps_writing);
    bool flush_and_name(bool keeps_writing);
    void discard();

    std::string destination_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    NameRecord* record_ = nullptr;
    bool done_ = false;
};

// True when `entry` (a bare file name) is the name a named temporary file for
// `destination` gets: "." + the destination's own name + "." + six letters or digits.
bool is_temp_name_for(const std::string& entry, const std::string& destination);

// Writes `content` to `path` through an AtomicFile (told to `record`, if any): a reader
// sees the old file or the new one, whole. False, errno set, on failure.
bool write_file_atomically(const std::string& path, std::string_view content,
                           NameRecord* record = nullptr);

// Removes from `dir` every regular file named as a temporary file for one of
// `destinations` (bare names) would be: what a process killed while writing left.
// Nothing else is touched. Returns how many files were removed.
int remove_stale_temp_files(const std::string& dir, const std::vector<std::string>& destinations);
