// Starting and stopping the engine as a separate process. The handle is a pidfd, so it
// names exactly the process that was started: once that process has ended and been
// reaped, every call on the handle fails instead of reaching whatever process later
// gets the same number. Ending a handle's life closes the pidfd and nothing else, so a
// running engine keeps running when the window closes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

class EngineProcessHandle {
  public:
    EngineProcessHandle() = default;  // holds no process
    ~EngineProcessHandle();
    EngineProcessHandle(EngineProcessHandle&& other) noexcept;
    EngineProcessHandle& operator=(EngineProcessHandle&& other) noexcept;
    EngineProcessHandle(const EngineProcessHandle&) = delete;
    EngineProcessHandle& operator=(const EngineProcessHandle&) = delete;

    // Takes ownership of `pidfd`, a pidfd of the process `pid`: a child of this process,
    // or, with `child` false, a process another one started (see AttachEngineProcess).
    EngineProcessHandle(int pidfd, pid_t pid, bool child = true)
        : pidfd_(pidfd), pid_(pid), child_(child) {}

    bool HoldsProcess() const { return pidfd_ >= 0; }
    // False for a process this one found running and did not start.
    bool IsChild() const { return child_; }
    int pidfd() const { return pidfd_; }
    pid_t pid() const { return pid_; }

    // Ends the process and waits until it is gone (a process that is not a child: until
    // it has ended, its files closed). With `grace_ms` above 0 it is first asked with
    // SIGTERM, on which the engine saves its state and ends, and is given that long to
    // end; then, or at once, it is killed with SIGKILL. Returns true when the process
    // was still running and has now ended; false when there is none, or it had already
    // ended (it is then reaped, if that was still to be done).
    bool Terminate(int grace_ms = 0);

    // Reaps the process if it has ended, so no zombie remains. Returns true when the
    // process has ended, now or before. A process that is not a child is not reaped here;
    // its end is seen all the same.
    bool ReapIfEnded();

    // Once the process has been reaped: its exit status, 0 to 255, when it exited by
    // itself; -1 when a signal ended it (Terminate among others) or its status was
    // taken by another waiter. -1 before it has been reaped, and always for a process
    // that is not a child.
    int ExitStatus() const { return exit_status_; }

  private:
    void Close();
    void Reaped(const siginfo_t& info);

    int pidfd_ = -1;
    pid_t pid_ = -1;
    bool child_ = true;
    bool reaped_ = false;
    int exit_status_ = -1;
};

enum class EnginePriority { kLow, kNormal };

// What the child process is started with.
struct EngineStart {
    std::string path;               // the program file, as given to execv
    std::vector<std::string> argv;  // its arguments, the program's own name first
    std::string directory;          // its working directory; empty keeps the caller's
    EnginePriority priority = EnginePriority::kNormal;
};

// Starts the child in a session of its own, with standard input and output on
// /dev/null and standard error inherited; at kLow priority it runs with nice 19 and
// the idle scheduling class. Returns a handle that holds no process when the program
// could not be run (missing, not executable, bad directory); `*error` then holds the
// errno of the step that failed.
EngineProcessHandle StartEngineProcess(const EngineStart& start, int* error);

// A handle on the engine that holds the lock of `folder` (see engine/folder/folder_lock.h), one
// this process did not start: an engine left running by a closed window or started by
// hand. Holds no process when no engine holds the lock. The process is checked to still
// hold the lock once its pidfd is open, so the handle never names a process that merely
// got the same number.
EngineProcessHandle AttachEngineProcess(const std::string& folder);

// What /proc tells of a running process: how long ago it started, in milliseconds, and
// its command line, its own name first. -1 and an empty list when it cannot be read.
long long ProcessAgeMs(pid_t pid);
std::vector<std::string> ProcessArguments(pid_t pid);

// Marks every open descriptor numbered `first` or higher close-on-exec, so that none of
// them reaches a program executed afterwards. Safe between fork and exec.
void MarkDescriptorsCloseOnExec(int first);
