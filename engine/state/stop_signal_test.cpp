// The stop handlers: each signal sets the flag once; a second one of its kind ends the
// process as if there were no handler.
#include "state/stop_signal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a child process and returns its wait status.
template <class Body>
int in_child(Body&& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(StopSignalTest, EachSignalSetsTheFlagOnceThenTakesItsDefaultAction) {
    for (int signal : {SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(stop_signal_name(signal));
        const int status = in_child([signal] {
            if (!install_stop_handlers() || stop_flag() != 0) {
                _exit(2);
            }
            raise(signal);
            if (stop_flag() != signal) {
                _exit(3);
            }
            raise(signal);  // the default action: the process ends here
            _exit(4);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

TEST(StopSignalTest, NamesTheSignals) {
    EXPECT_STREQ(stop_signal_name(SIGTERM), "SIGTERM");
    EXPECT_STREQ(stop_signal_name(SIGINT), "SIGINT");
    EXPECT_STREQ(stop_signal_name(SIGUSR1), "SIGUSR1");
}

}  // namespace
