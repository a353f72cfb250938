// PBM, PGM and PPM, plain (P1, P2, P3) and raw (P4, P5, P6). Samples with a maximum
// other than 255 are scaled to 0..255; in a bitmap 1 is black.
#include <cctype>
#include <cstdio>
#include <vector>

#include "image/codecs.h"

namespace codec {
namespace {

// Skips blanks and comments, then reads an unsigned decimal number. -1 if there is none
// or it exceeds `limit`.
long read_number(std::FILE* f, long limit) {
    int ch = std::getc(f);
    for (;;) {
        while (ch != EOF && std::isspace(ch)) {
            ch = std::getc(f);
        }
        if (ch != '#') {
            break;
        }
        while (ch != EOF && ch != '\n' && ch != '\r') {
            ch = std::getc(f);
        }
    }
    if (ch == EOF || !std::isdigit(ch)) {
        return -1;
    }
    long value = 0;
    while (ch != EOF && std::isdigit(ch)) {
        value = value * 10 + (ch - '0');
        if (value > limit) {
            return -1;
        }
        ch = std::getc(f);
    }
    if (ch != EOF) {
        std::ungetc(ch, f);
    }
    return value;
}

// A plain bitmap's digits need no blanks between them.
int read_bit(std::FILE* f) {
    int ch = std::getc(f);
    while (ch != EOF && (std::isspace(ch) || ch == '#')) {
        if (ch == '#') {
            while (ch != EOF && ch != '\n' && ch != '\r') {
                ch = std::getc(f);
            }
        }
        ch = std::getc(f);
    }
    return ch == '0' ? 0 : ch == '1' ? 1 : -1;
}

std::uint8_t scale(long v, long maxval) {
    if (v > maxval) {
        v = maxval;
    }
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
}

}  // namespace

ReadResult read_pnm(std::FILE* f, const std::string& path, const HeaderCheck& check) {
    ReadResult result;
    std::getc(f);
    const int kind = std::getc(f) - '0';  // 1..6, checked by the caller
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    const bool raw = kind >= 4;

    long cols = read_number(f, kMaxSide);
    long rows = cols < 0 ? -1 : read_number(f, kMaxSide);
    long maxval = bitmap ? 1 : rows < 0 ? -1 : read_number(f, 65535);
    if (cols < 0 || rows < 0 || maxval <= 0) {
        report(path, "not a valid PNM header");
        return result;
    }
    ImageHeader header{static_cast<int>(rows), static_cast<int>(cols), colour ? 3 : 1};
    result.status = accept_header(path, header, check);
    if (result.status != ReadStatus::ok) {
        return result;
    }
    const int channels = colour ? 3 : 1;
    const int sample_bytes = maxval > 255 ? 2 : 1;
    const long long samples = static_cast<long long>(rows) * cols * channels;
    std::vector<unsigned char> line;
    long long needed;
    if (raw) {
        std::getc(f);  // the single blank after the header
        line.resize(bitmap ? (cols + 7) / 8
                           : static_cast<std::size_t>(cols) * channels * sample_bytes);
        needed = static_cast<long long>(line.size()) * rows;
    } else if (bitmap) {
        needed = samples;  // a digit each, blanks optional
    } else {
        needed = 2 * samples - 1;  // a digit and a blank each, none after the last
    }
    // A header can claim any size; the data must be there before memory is taken.
    long here = std::ftell(f);
    if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
        long long available = std::ftell(f) - here;
        std::fseek(f, here, SEEK_SET);
        if (available < needed) {
            report(path, "the file is damaged: it ends before the last row");
            result.status = ReadStatus::unreadable;
            return result;
        }
    }

    GrayImage image(header.rows, header.cols, header.bands);
    for (int r = 0; r < header.rows; ++r) {
        if (raw && std::fread(line.data(), 1, line.size(), f) != line.size()) {
            report(path, "the file is damaged: it ends before the last row");
            result.status = ReadStatus::unreadable;
            return result;
        }
        for (int c = 0; c < header.cols; ++c) {
            for (int b = 0; b < channels; ++b) {
                long v;
                if (bitmap) {
                    v = raw ? (line[c / 8] >> (7 - c % 8)) & 1 : read_bit(f);
                    v = v < 0 ? -1 : 1 - v;  // 1 is black
                } else if (raw) {
                    std::size_t at = (static_cast<std::size_t>(c) * channels + b) * sample_bytes;
                    v = sample_bytes == 2 ? line[at] << 8 | line[at + 1] : line[at];
                } else {
                    v = read_number(f, 65535);
                }
                if (v < 0) {
                    report(path, "the file is damaged: a sample is missing or invalid");
                    result.status = ReadStatus::unreadable;
                    return result;
                }
                image.row(r, b)[c] = scale(v, maxval);
            }
        }
    }
    result.image = std::move(image);
    return result;
}

}  // namespace codec
