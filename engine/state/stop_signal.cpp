// The signals that ask a run to stop, and the flag they set; see stop_signal.h.
#include "state/stop_signal.h"

#include <initializer_list>

namespace {

StopFlag stop_requested{0};

// The first signal is the one the flag keeps: a stop passed on by another kind after it
// (a study's pool) asks for the same thing.
void ask_to_stop(int signal) {
    int none = 0;
    stop_requested.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

}  // namespace

StopFlag& stop_flag() {
    return stop_requested;
}

bool install_stop_handlers() {
    struct sigaction action = {};
    action.sa_handler = ask_to_stop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next signal of the kind takes its default action again.
    // SA_RESTART: a read or write the signal lands in goes on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    bool ok = true;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGTERM, SIGINT, SIGUSR1}) {
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
        sigaddset(&stops, signal);
    }
    // A process started with them blocked (its parent's mask) would never hear them; one
    // that came before this point, held pending, is taken now.
    return sigprocmask(SIG_UNBLOCK, &stops, nullptr) == 0 && ok;
}

const char* stop_signal_name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGUSR1:
            return "SIGUSR1";
        default:
            return "una señal";
    }
}
