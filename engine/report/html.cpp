// Outside text put into the progress page: escaped, and names made into addresses.
#include "report/html.h"

#include <cstring>
#include <utility>

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; length 0 when the
// bytes there are not UTF-8.
std::pair<unsigned, std::size_t> decode_utf8(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                                                        : 0;
    if (length == 0 || i + length > text.size()) {
        return {0, 0};
    }
    unsigned code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return {0, 0};
        }
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    return {code, length};
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (static_cast<unsigned char>(ch) >= 0x80) {
            // A character beyond ASCII is written as a reference, which shows right
            // whatever the page's encoding; a byte that is not UTF-8 stays as it is.
            auto [code, length] = decode_utf8(text, i);
            if (length == 0) {
                out += ch;
            } else {
                out += "&#" + std::to_string(code) + ";";
                i += length - 1;
            }
            continue;
        }
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string url_encode_path(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    // ":" is left out so that a name such as "c:x.jpg" cannot read as a scheme.
    static const char kKept[] = "-._~/!$()*+,;=@";
    // "//name" would read as a host; on this system it is the same file as "/name".
    while (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
        path.remove_prefix(1);
    }
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto byte = static_cast<unsigned char>(ch);
        bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr(kKept, ch));
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}
