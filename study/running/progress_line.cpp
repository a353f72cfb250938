// The pool's progress line; see progress_line.h.
#include "running/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/number_text.h"

// Keeps the pool's progress on standard error, choosing once, at construction, between a terminal
// line redrawn in place and occasional full lines. The caller feeds errors to note_best and passes
// current counts to show, which derives speed and time left from the clock started here.
ProgressLine::ProgressLine(std::size_t total, std::size_t done_before)
    : total_(total),
      done_before_(done_before),
      tty_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

void ProgressLine::note_best(double error) {
    // A NaN error leaves the best unchanged, as it compares less than nothing.
    best_ = std::min(best_, error);
}

void ProgressLine::show(std::size_t done, std::size_t failed, std::size_t running,
                        std::size_t elsewhere, bool final) {
    const std::size_t finished = done + failed;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Runs done by earlier commands stay out of the rate, which would otherwise look too fast.
    const double rate = elapsed > 0 ? static_cast<double>(finished) / elapsed : 0;
    const std::size_t left = total_ - finished;
    const std::string best = std::isfinite(best_) ? printed("%.6g", best_) : "-";
    const std::string others =
        elsewhere > 0 ? " (" + std::to_string(elsewhere) + " en otros procesos)" : "";
    char line[320];
    std::snprintf(line, sizeof line,
                  "%zu/%zu hechas, %zu fallidas, %zu en curso%s, %.2f ejec/s, quedan %s, "
                  "mejor error %s",
                  done + done_before_, total_ + done_before_, failed, running, others.c_str(), rate,
                  rate > 0 ? duration_text(static_cast<double>(left) / rate).c_str() : "?",
                  best.c_str());
    if (tty_) {
        std::fprintf(stderr, "\r\033[K%s%s", line, final ? "\n" : "");
    } else {
        // Integer tenths: of 40 runs, 7 finished give 1 and 8 give 2, so the eighth prints a new
        // line.
        const std::size_t tenth = total_ == 0 ? 10 : finished * 10 / total_;
        if (tenth <= last_tenth_ && !final) {
            return;
        }
        last_tenth_ = tenth;
        std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
}

void ProgressLine::say(const std::string& text) {
    // On a terminal this wipes the progress line, which returns at the next show.
    std::fprintf(stderr, "%s%s\n", tty_ ? "\r\033[K" : "", text.c_str());
}
