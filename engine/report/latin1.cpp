// UTF-8 texts turned into Latin-1 bytes.
#include "report/latin1.h"

// Walks the text once, joining each two-byte sequence led by C2 or C3 into one byte and copying
// other bytes singly.
std::string to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if ((next & 0xC0) == 0x80) {
                // C3 A9 gives 3 << 6 | 0x29, which is E9.
                out.push_back(static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F)));
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}
