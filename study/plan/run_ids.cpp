// Ids and seeds of planned runs; see run_ids.h.
#include "plan/run_ids.h"

#include <cinttypes>
#include <cstdio>

#include "plan/study_options.h"
#include "plan/study_parameters.h"

namespace {

// Hashes the text byte by byte, wrapping at 64 bits; run_id and run_seed pass the result through
// splitmix64. Bytes are taken as unsigned so that an accented name hashes alike where char is
// signed. Another constant would change the ids, and existing plans would no longer match.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Spreads a small difference in the input over all 64 bits.
std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// What makes a run what it is, as one text: its picture, every value, the options it
// uses and its replicate.
std::string run_identity(const std::string& picture, const Parameters& params, int replicate,
                         const RunOptions& options) {
    // The order of the columns is part of the text, so reordering or adding a parameter changes
    // the ids.
    std::string text = "picture=" + picture + "\n";
    for (const std::string& name : parameter_columns()) {
        text += name + "=" + parameter_text(params, name) + "\n";
    }
    for (const auto& [name, value] : option_fields(options)) {
        text += name + "=" + value + "\n";
    }
    return text + "replicate=" + std::to_string(replicate) + "\n";
}

}  // namespace

std::string run_id(const std::string& picture, const Parameters& params, int replicate,
                   const RunOptions& options) {
    // The mask keeps 48 bits, which are 12 hex digits, padded with zeros: 0x1a becomes
    // "00000000001a".
    char text[16];
    std::snprintf(text, sizeof text, "%012" PRIx64,
                  static_cast<std::uint64_t>(
                      splitmix64(fnv1a(run_identity(picture, params, replicate, options))) &
                      0xffffffffffffull));
    return text;
}

std::uint32_t run_seed(std::uint64_t study_seed, const std::string& key) {
    // Keeps the upper half of the mixed value.
    return static_cast<std::uint32_t>(splitmix64(study_seed ^ splitmix64(fnv1a(key))) >> 32);
}
