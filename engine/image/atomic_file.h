// A file that appears under its final name only once it is complete.
//
// The content goes to a temporary file in the destination's directory; commit() renames
// it over the destination in one step. Without a successful commit() the temporary file
// is removed and the destination is left as it was.
#pragma once

#include <cstdio>
#include <string>

class AtomicFile {
  public:
    // Creates the temporary file; check ok() before writing.
    explicit AtomicFile(std::string destination);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    std::FILE* stream() { return file_; }
    const std::string& temp_path() const { return temp_path_; }

    // Flushes, closes and renames. False (with errno set) if any step failed; the
    // temporary file is then removed.
    bool commit();

  private:
    std::string destination_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    bool done_ = false;
};
