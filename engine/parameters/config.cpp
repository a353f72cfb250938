// Config: the numbers of the command line, each checked to be wholly a number of its
// kind.
#include "parameters/config.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>


namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Skips digits from `p`; how many there were.
int skip_digits(const char*& p) {
    int n = 0;
    while (is_digit(*p)) {
        ++p;
        ++n;
    }
    return n;
}

}  // namespace

bool is_whole_number(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (skip_digits(p) == 0 || *p != '\0') {
        return false;
    }
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return errno == 0 && value >= -2147483648LL && value <= 4294967295LL;
}

bool is_real_number(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    int digits = skip_digits(p);
    if (*p == '.') {
        ++p;
        digits += skip_digits(p);
    }
    if (digits == 0) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') {
            ++p;
        }
        if (skip_digits(p) == 0) {
            return false;
        }
    }
    return *p == '\0' && std::isfinite(parse_real(text));
}

int parse_int(const char* text) {
    // strtol takes no thousands separators in any locale; the int conversion wraps a
    // value above the int's range (up to 4294967295) to the unsigned's bits.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

double parse_real(const char* text) {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, classic);
}
