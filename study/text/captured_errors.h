// The error output of this process caught for a while: what libraries and the engine's
// image layer write there (English diagnostics, the engine's chatter) is kept for the
// caller to read, translate or drop, instead of reaching the user. Not thread-safe: it
// swaps descriptor 2 of the whole process.
#pragma once

#include <string>
#include <vector>

class CapturedErrors {
  public:
    // From here on, descriptor 2 writes into an anonymous file.
    CapturedErrors();
    // Descriptor 2 back as it was.
    ~CapturedErrors();
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    // Everything written so far; empty when nothing could be caught.
    std::string text() const;
    // The lines written so far, without their ends.
    std::vector<std::string> lines() const;

  private:
    int file_ = -1;
    int saved_ = -1;
};
