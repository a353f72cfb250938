// Asking a run to stop: SIGTERM, SIGINT and SIGUSR1 set a flag that the generation loop
// reads between generations; the run then saves its state and ends.
//
// The handlers do nothing but set the flag. Each of the three is taken once: a second
// one of the same kind, while the run is saving, ends the process as it would have
// without a handler (the state saved last stays on disk).
#pragma once

#include <atomic>
#include <csignal>

// The flag: 0 while nobody has asked, otherwise the number of the signal that asked. An
// atomic that needs no lock, so that a handler may set it on any thread.
using StopFlag = std::atomic<int>;
static_assert(StopFlag::is_always_lock_free);

// The program's own flag, set by the handlers.
StopFlag& stop_flag();

// Installs the handlers of SIGTERM, SIGINT and SIGUSR1, which set stop_flag(), and
// unblocks the three. The flag keeps the first signal. False when one could not be
// installed.
bool install_stop_handlers();

// The signal's name, such as "SIGTERM", for messages.
const char* stop_signal_name(int signal);
