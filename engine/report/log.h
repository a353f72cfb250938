// The log: every engine message goes to standard output and to logfile.txt.
//
// A message is a fragment of a line, printf-formatted once (a "%" in a value is written
// as it is). The first message puts a new, empty file under the log's name, replacing
// what was there (a symbolic link is replaced, its target untouched); the file holds the
// texts as Latin-1 bytes and is flushed after every message, so a run that is killed
// keeps everything logged before the kill. The console gets the same texts in the
// terminal's character set: UTF-8 as written, or Latin-1 bytes on other terminals.
#pragma once

#include <cstdio>
#include <string>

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

  private:
    std::string path_;
    std::FILE* console_;
    bool console_utf8_;
    std::FILE* log_file_ = nullptr;
    char log_buffer_[kBufferSize] = {};
    std::string last_message_;
};

// True when the locale's character set (LC_CTYPE, as the environment sets it) is UTF-8.
bool console_is_utf8();
