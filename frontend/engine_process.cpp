// The engine as a process of its own; see engine_process.h.
#include "engine_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "folder/folder_lock.h"

namespace {

// Direct system calls: the C library's own wrappers are missing or not usable from C++
// in some of the versions this is built with.
int OpenPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int SendSignal(int pidfd, int signal_number) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
}

// Closes a descriptor on every return path of the start.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_;
};

// A number that is not an open descriptor is left alone.
void MarkCloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Walks /proc/self/fd with the raw directory call, which, unlike readdir, allocates
// nothing. Returns false when /proc cannot be read.
bool MarkListedDescriptorsCloseOnExec(int first) {
    const int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return false;
    }
    alignas(dirent64) char buffer[4096];
    long got;
    while ((got = syscall(SYS_getdents64, directory, buffer, sizeof buffer)) > 0) {
        for (long offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            int fd = 0;
            const char* digit = entry->d_name;
            for (; *digit >= '0' && *digit <= '9' && fd < (1 << 24); ++digit) {
                fd = fd * 10 + (*digit - '0');
            }
            if (digit != entry->d_name && *digit == '\0' && fd >= first && fd != directory) {
                MarkCloseOnExec(fd);
            }
        }
    }
    close(directory);
    return got == 0;
}

// Whether the process of `pidfd` has ended, waiting for it up to `timeout_ms` (-1:
// without limit). A pidfd turns readable when its process has ended, child or not.
bool PidfdReadable(int pidfd, int timeout_ms) {
    pollfd ended = {pidfd, POLLIN, 0};
    int result;
    do {
        result = poll(&ended, 1, timeout_ms);
    } while (result < 0 && errno == EINTR);
    return result == 1;
}

std::string ReadProcFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WaitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs in the child between fork and exec. Only async-signal-safe calls are allowed
// here, because the window's process has other threads.
[[noreturn]] void RunChild(const EngineStart& start, char* const* argv, int error_pipe) {
    setsid();
    // The window's process may ignore or block signals; the engine starts clean.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        sigaction(signal_number, &default_action, nullptr);
    }
    if (start.priority == EnginePriority::kLow) {
        setpriority(PRIO_PROCESS, 0, 19);
        const struct sched_param parameters = {};
        sched_setscheduler(0, SCHED_IDLE, &parameters);
    }
    int failure = 0;
    if (!start.directory.empty() && chdir(start.directory.c_str()) != 0) {
        failure = errno;
    }
    if (failure == 0) {
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0) {
            dup2(null_device, STDIN_FILENO);
            dup2(null_device, STDOUT_FILENO);
            if (null_device > STDERR_FILENO) {
                close(null_device);
            }
        }
        // No descriptor of the window reaches the engine; the error pipe closes at exec.
        MarkDescriptorsCloseOnExec(3);
        execv(start.path.c_str(), argv);
        failure = errno;
    }
    while (write(error_pipe, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    _exit(127);
}

}  // namespace

void MarkDescriptorsCloseOnExec(int first) {
    // The listing comes first: some sandboxes refuse close_range or do not know its flag.
    if (MarkListedDescriptorsCloseOnExec(first) ||
        close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // Neither /proc nor the call: every number up to the descriptor limit.
    rlimit limit = {};
    int last = 65535;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(last)) {
        last = static_cast<int>(limit.rlim_cur) - 1;
    }
    for (int fd = first; fd <= last; ++fd) {
        MarkCloseOnExec(fd);
    }
}

EngineProcessHandle::~EngineProcessHandle() {
    Close();
}

EngineProcessHandle::EngineProcessHandle(EngineProcessHandle&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)),
      pid_(std::exchange(other.pid_, -1)),
      child_(std::exchange(other.child_, true)),
      reaped_(std::exchange(other.reaped_, false)),
      exit_status_(std::exchange(other.exit_status_, -1)) {}

EngineProcessHandle& EngineProcessHandle::operator=(EngineProcessHandle&& other) noexcept {
    if (this != &other) {
        Close();
        pidfd_ = std::exchange(other.pidfd_, -1);
        pid_ = std::exchange(other.pid_, -1);
        child_ = std::exchange(other.child_, true);
        reaped_ = std::exchange(other.reaped_, false);
        exit_status_ = std::exchange(other.exit_status_, -1);
    }
    return *this;
}

void EngineProcessHandle::Close() {
    if (pidfd_ >= 0) {
        close(pidfd_);
    }
    pidfd_ = -1;
    pid_ = -1;
    child_ = true;
    reaped_ = false;
    exit_status_ = -1;
}

void EngineProcessHandle::Reaped(const siginfo_t& info) {
    reaped_ = true;
    exit_status_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) : -1;
}

bool EngineProcessHandle::ReapIfEnded() {
    if (pidfd_ < 0) {
        return false;
    }
    if (reaped_) {
        return true;
    }
    if (!child_) {
        reaped_ = PidfdReadable(pidfd_, 0);
        return reaped_;
    }
    siginfo_t info = {};
    int result;
    do {
        result = waitid(static_cast<idtype_t>(P_PIDFD), pidfd_, &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a running child leaves si_pid at 0.
    if (result == 0 && info.si_pid != 0) {
        Reaped(info);
    } else if (result < 0 && errno == ECHILD) {
        reaped_ = true;  // someone else already collected it
    }
    return reaped_;
}

bool EngineProcessHandle::Terminate(int grace_ms) {
    if (pidfd_ < 0 || ReapIfEnded()) {
        return false;
    }
    if (grace_ms > 0 && SendSignal(pidfd_, SIGTERM) == 0 && PidfdReadable(pidfd_, grace_ms)) {
        ReapIfEnded();
        return true;
    }
    if (SendSignal(pidfd_, SIGKILL) != 0) {
        ReapIfEnded();
        return false;
    }
    if (!child_) {
        reaped_ = PidfdReadable(pidfd_, -1);
        return true;
    }
    siginfo_t info = {};
    int result;
    do {
        result = waitid(static_cast<idtype_t>(P_PIDFD), pidfd_, &info, WEXITED);
    } while (result < 0 && errno == EINTR);
    Reaped(info);
    return true;
}

EngineProcessHandle StartEngineProcess(const EngineStart& start, int* error) {
    *error = 0;
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv;
    argv.reserve(start.argv.size() + 1);
    for (const std::string& argument : start.argv) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        *error = errno;
        return {};
    }
    FileDescriptor read_end(pipe_ends[0]);
    FileDescriptor write_end(pipe_ends[1]);

    const pid_t pid = fork();
    if (pid < 0) {
        *error = errno;
        return {};
    }
    if (pid == 0) {
        RunChild(start, argv.data(), write_end.get());
    }
    write_end.Reset();

    // The pipe closes without data when exec succeeded; otherwise it carries errno.
    int failure = 0;
    ssize_t got;
    do {
        got = read(read_end.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        WaitForChild(pid);
        *error = failure;
        return {};
    }
    // Nobody else reaps this child, so its number cannot have been reused yet.
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) {
        *error = errno;
        kill(pid, SIGKILL);
        WaitForChild(pid);
        return {};
    }
    return EngineProcessHandle(pidfd, pid);
}

EngineProcessHandle AttachEngineProcess(const std::string& folder) {
    const pid_t holder = folder_lock_holder(folder.c_str());
    if (holder <= 0) {
        return {};
    }
    EngineProcessHandle engine(OpenPidfd(holder), holder, false);
    if (!engine.HoldsProcess() || folder_lock_holder(folder.c_str()) != holder ||
        engine.ReapIfEnded()) {
        return {};
    }
    return engine;
}

long long ProcessAgeMs(pid_t pid) {
    // Field 22 of the stat file is the start in clock ticks after boot; the fields are
    // counted after the command name, which may hold blanks and parentheses.
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
    }
    double uptime = 0;
    std::istringstream(ReadProcFile("/proc/uptime")) >> uptime;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (field.empty() || uptime <= 0 || ticks <= 0) {
        return -1;
    }
    const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
    return static_cast<long long>((uptime - started) * 1000.0);
}

std::vector<std::string> ProcessArguments(pid_t pid) {
    const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}
