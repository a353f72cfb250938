// The log: every engine message goes to standard output and to logfile.txt.
//
// A message is a fragment of a line, printf-formatted once (a "%" in a value is written
// as it is). The first message puts a new, empty file under the log's name, replacing
// what was there (a symbolic link is replaced, its target untouched); the file holds the
// texts as Latin-1 bytes and is flushed after every message, so a run that is killed
// keeps everything logged before the kill. The console gets the same texts in the
// terminal's character set: UTF-8 as written, or Latin-1 bytes on other terminals.
// A continued run goes on with the log it had (resume()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class NameRecord;  // image/atomic_file.h

class Log {
  public:
    static constexpr std::size_t kBufferSize = 640;

    // `console` may be null (tests). `console_utf8` says whether the console shows UTF-8.
    // An empty `path` keeps no file: the messages go to the console only, and the last
    // one stays readable through last_message().
    explicit Log(std::string path = "logfile.txt", std::FILE* console = stdout,
                 bool console_utf8 = true);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Formats into log_buffer (a longer message is formatted apart and logged whole)
    // and writes the result.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes `text` unchanged. If logfile.txt cannot be opened the text still reaches
    // the console, and the next message tries to open the file again.
    void write_log(const char* text);

    // Writes `text` to the console only, in the console's character set.
    void console(const char* text);

    // The last message logged, as written (empty before the first).
    const std::string& last_message() const { return last_message_; }

    // From now on the log's file takes its name told to `record` (image/atomic_file.h),
    // which must outlive the log's next naming. Null: nobody is told.
    void keep_record(NameRecord* record) { record_ = record; }

    // The bytes the log file holds so far (0 while it has not been opened).
    std::uint64_t file_bytes() const { return file_bytes_; }

    // Before the first message: goes on with the log of a run that is continued. The
    // first `bytes` bytes of the log file there (all of it, if shorter) are kept in a new
    // file under the log's name, and what is logged from now on follows them. A log
    // that cannot be read leaves the next message to start an empty one. False when no
    // new file could be made.
    bool resume(std::uint64_t bytes);

  private:
    std::string path_;
    std::FILE* console_;
    bool console_utf8_;
    std::FILE* log_file_ = nullptr;
    NameRecord* record_ = nullptr;
    std::uint64_t file_bytes_ = 0;
    char log_buffer_[kBufferSize] = {};
    std::string last_message_;
};

// True when the locale's character set (LC_CTYPE, as the environment sets it) is UTF-8.
bool console_is_utf8();
