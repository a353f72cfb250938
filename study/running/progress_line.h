// The progress of a pool of runs on the error output: runs done, failed and running
// (and held by other runners), runs per second, the time left and the best error so far.
// On a terminal one line kept up to date; elsewhere one line each tenth of the runs, and
// the last.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>

class ProgressLine {
  public:
    // `total` runs to do now, `done_before` done by earlier commands.
    ProgressLine(std::size_t total, std::size_t done_before);

    void note_best(double error);
    void show(std::size_t done, std::size_t failed, std::size_t running, std::size_t elsewhere,
              bool final = false);
    // Whether the line is kept on a terminal (and so worth refreshing often).
    bool tty() const { return tty_; }
    // A line of its own above the progress line.
    void say(const std::string& text);

  private:
    std::size_t total_;
    std::size_t done_before_;
    bool tty_;
    std::chrono::steady_clock::time_point start_;
    double best_ = std::numeric_limits<double>::infinity();
    std::size_t last_tenth_ = 0;
};
