// Other programs started without a shell: the runs of a pool (tarnix-study run-one) and
// gnuplot for the report. Standard input is always empty (/dev/null).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A descriptor this process owns, closed when its owner goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }  // -1: none
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// A file that lives in memory only, for what a program says on its error output: it can
// be read back when the disk is full. None (get() == -1) where the system has no such file.
Descriptor memory_file(const char* name);

// Everything written into `fd` from its start; empty when it cannot be read.
std::string whole_text(int fd);

struct SpawnOptions {
    std::string folder;      // the program's working folder; empty: this process's
    int error_fd = -1;       // standard error into this descriptor, when not -1
    std::string error_file;  // otherwise standard error into this file, created or truncated
    int output_fd = -1;      // standard output (and error without error_file) into this
                             // descriptor; /dev/null when -1
    // Signals the program gets back at their default action; its signal mask is empty.
    const sigset_t* default_signals = nullptr;
};

// Starts `argv` (argv[0] found on PATH unless it holds a "/"). The process id, or
// nothing with `error` saying why (strerror's text). The caller waits for it.
// REQUIRES: !argv.empty().
std::optional<pid_t> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options, std::string& error);

// How a program run to its end ended.
struct ProgramRun {
    bool started = false;  // false: the program could not be started (`output` says why)
    int status = -1;       // exit status; -1 when killed by a signal
    std::string output;    // its standard output and error together
};

// Runs `program` with `args` in folder `folder` and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder);
