// Numbers as text; see number_text.h.
#include "text/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Doubles become text through snprintf into local buffers of fixed size. The pattern must take
// exactly one double, and a result beyond 63 characters is cut.
std::string printed(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string exact_text(double value) {
    return printed("%.17g", value);
}

std::string shortest_text(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return printed("%.0f", value);
    }
    char text[40];
    // Digits are added until strtod gives the value back: 0.1 stops at one digit. Seventeen are
    // enough for a finite double; NaN equals nothing and keeps its last text.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

std::string duration_text(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return "?";
    }
    // Rounding comes before the split into units, so 3599.6 prints as "1:00:00" and not as
    // "59:60".
    const long long s = std::llround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}
