// Programs started over posix_spawn; see process.h.
#include "running/process.h"
#include "text/spanish_messages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts programs directly, without a shell, and collects what they write. spawn_process turns a
// SpawnOptions into signal attributes and an ordered list of file actions, then starts the child
// and leaves waiting to its caller. run_program builds on it: it joins the child's two outputs in
// one pipe, reads that to its end, and only then waits for the exit status. whole_text serves
// callers that send output into a file descriptor instead and read it back later.
extern char** environ;

namespace {

// posix_spawn's attributes and file actions, released on every return.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&files);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t files;
};

}  // namespace

Descriptor memory_file(const char* name) {
    return Descriptor(memfd_create(name, MFD_CLOEXEC));
}

// Reads by explicit offset, so the descriptor's own position, which a spawned program may share
// and be writing at, never moves. A failed read ends the text like the end of the file does.
std::string whole_text(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    ssize_t got = 0;
    while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

std::optional<pid_t> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options, std::string& error) {
    SpawnSetup setup;
    if (options.default_signals != nullptr) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, options.default_signals);
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    // The child performs these actions in the order they are added, so each one sees the effect of
    // those before it.
    posix_spawn_file_actions_t* files = &setup.files;
    posix_spawn_file_actions_addopen(files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.output_fd >= 0) {
        posix_spawn_file_actions_adddup2(files, options.output_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.error_fd >= 0) {
        posix_spawn_file_actions_adddup2(files, options.error_fd, STDERR_FILENO);
    } else if (!options.error_file.empty()) {
        posix_spawn_file_actions_addopen(files, STDERR_FILENO, options.error_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (options.output_fd >= 0) {
        posix_spawn_file_actions_adddup2(files, options.output_fd, STDERR_FILENO);
    }
    // Changing folder comes after the opens, so a relative error_file is resolved from this
    // process's folder, whereas a relative program path holding a "/" is resolved from the new
    // one.
    if (!options.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(files, options.folder.c_str());
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // The pointers borrow argv's strings, which outlive the call; the cast only satisfies the
        // signature.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const std::string& program = argv.front();
    const int failed =
        program.find('/') == std::string::npos
            ? posix_spawnp(&pid, program.c_str(), files, &setup.attributes, args.data(), environ)
            : posix_spawn(&pid, program.c_str(), files, &setup.attributes, args.data(), environ);
    // The spawn calls return the error number itself rather than setting errno.
    if (failed != 0) {
        error = spanish_errno(failed);
        return std::nullopt;
    }
    return pid;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& folder) {
    ProgramRun result;
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies dup2 makes on its standard
    // streams stay open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.output = spanish_errno(errno);
        return result;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions options;
    options.folder = folder;
    options.output_fd = pipe_fds[1];
    const std::optional<pid_t> pid = spawn_process(argv, options, result.output);
    // This copy of the write end must go before reading: while it is open, read would never report
    // the end.
    close(pipe_fds[1]);
    if (!pid) {
        close(pipe_fds[0]);
        return result;
    }
    result.started = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
    // exit.
    while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
