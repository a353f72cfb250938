// Log: the messages to the console and to logfile.txt.
#include "report/log.h"

#include <langinfo.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "image/atomic_file.h"
#include "report/latin1.h"

// Sends messages to the log file and the console. printf formats and passes the result to
// write_log, which opens the file at the first message, so constructing a Log touches no file.
// resume, when used, must come before that first message: once the file is open it changes
// nothing. file_bytes_ follows what has been written, the same measure resume takes for how much
// of an old log to keep.
Log::Log(std::string path, std::FILE* console, bool console_utf8)
    : path_(std::move(path)), console_(console), console_utf8_(console_utf8) {}

Log::~Log() {
    if (log_file_ != nullptr) {
        std::fclose(log_file_);
    }
}

void Log::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long message needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(log_buffer_, sizeof log_buffer_, format, args);
    va_end(args);
    // n leaves out the ending null: 639 characters fit the 640-byte buffer, while 640 would lose
    // the last one.
    if (n >= 0 && static_cast<std::size_t>(n) >= sizeof log_buffer_) {
        std::vector<char> whole(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(whole.data(), whole.size(), format, again);
        va_end(again);
        write_log(whole.data());
        return;
    }
    va_end(again);
    write_log(log_buffer_);
}

void Log::write_log(const char* text) {
    if (log_file_ == nullptr && !path_.empty()) {
        // A new file takes the name, as every result file does: whatever had it (an old
        // log, a symbolic link into someone else's file) is replaced, never written to.
        log_file_ = AtomicFile(path_, record_).commit_open();
    }
    last_message_ = text;
    std::string latin1 = to_latin1(text);
    if (log_file_ != nullptr) {
        file_bytes_ += std::fwrite(latin1.data(), 1, latin1.size(), log_file_);
        std::fflush(log_file_);
    }
    if (console_ != nullptr) {
        if (console_utf8_) {
            std::fputs(text, console_);
        } else {
            std::fwrite(latin1.data(), 1, latin1.size(), console_);
        }
        std::fflush(console_);
    }
}

bool Log::resume(std::uint64_t bytes) {
    if (log_file_ != nullptr || path_.empty()) {
        return log_file_ != nullptr;
    }
    // Read whole before the new file takes the name; the old one is never written to.
    std::string kept;
    if (std::FILE* old = std::fopen(path_.c_str(), "rb")) {
        char buffer[1 << 16];
        std::size_t n;
        // Whole blocks are read, so this can overshoot: for 70000 bytes of a longer log, two
        // 65536-byte reads may bring 131072, cut back below.
        while (kept.size() < bytes && (n = std::fread(buffer, 1, sizeof buffer, old)) > 0) {
            kept.append(buffer, n);
        }
        std::fclose(old);
    }
    if (kept.size() > bytes) {
        kept.resize(bytes);
    }
    AtomicFile file(path_, record_);
    // Returning here leaves log_file_ null, so the next message tries to open a new file.
    if (!file.ok() || std::fwrite(kept.data(), 1, kept.size(), file.stream()) != kept.size()) {
        return false;
    }
    log_file_ = file.commit_open();
    if (log_file_ == nullptr) {
        return false;
    }
    file_bytes_ = kept.size();
    return true;
}

void Log::console(const char* text) {
    if (console_ == nullptr) {
        return;
    }
    if (console_utf8_) {
        std::fputs(text, console_);
    } else {
        std::fputs(to_latin1(text).c_str(), console_);
    }
    std::fflush(console_);
}

bool console_is_utf8() {
    // nl_langinfo reports the locale in force, which is "C" until setlocale is called.
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}
