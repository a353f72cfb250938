// Numbers as the study's files and messages write them: exactly (%.17g, read back as the
// same double), the shortest text that reads back, a printf pattern of one number, and
// a duration as H:MM:SS or M:SS.
#pragma once

#include <string>

// `value` printed by `pattern`, a printf pattern of one double ("%.4g", "%.2f").
std::string printed(const char* pattern, double value);

// %.17g: read back, the same double.
std::string exact_text(double value);

// The shortest text that reads back as `value`; a whole number below 10^15 without a
// point ("30", "0.1", "1e-07").
std::string shortest_text(double value);

// Whole seconds as "M:SS", or "H:MM:SS" from an hour on; "?" when not a time.
std::string duration_text(double seconds);
