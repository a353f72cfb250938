// Reading and writing image files: the format from the first bytes, then its codec.
#include "image/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/atomic_file.h"
#include "image/codecs.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose() is not reached when
// opening failed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class Format { jpeg, png, pnm, tiff, gif, unknown };

// Tells the format from the first `n` bytes at `b`. Each test checks `n` before it reads, so an
// empty or very short file falls through to `unknown`.
Format sniff(const unsigned char* b, std::size_t n) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        return Format::jpeg;
    }
    if (n >= 8 && std::memcmp(b, png, 8) == 0) {
        return Format::png;
    }
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') {
        return Format::pnm;
    }
    // "II" means little-endian and "MM" big-endian, which is why the version number's non-zero
    // byte comes first in one and last in the other. 42 is classic TIFF, 43 BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))) {
        return Format::tiff;
    }
    // Recognised only so that read_image_file() can name the format in its refusal.
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
        return Format::gif;
    }
    return Format::unknown;
}

// Opens `path` for reading if it is a regular file. Anything else (a FIFO, a device, a
// directory) is refused before it is opened, and the open itself never waits, so
// neither a FIFO without a writer nor one swapped in meanwhile can block the reader.
// Null after reporting why.
std::FILE* open_regular_file(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        codec::report(path, std::string("cannot open the file: ") + std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        codec::report(path, "not a regular file");
        return nullptr;
    }
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
    // descriptor out of programs started with exec.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        codec::report(path, std::string("cannot open the file: ") + std::strerror(errno));
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    // The path may name something else since stat(), so the type is checked again on the open
    // descriptor itself. O_NONBLOCK was needed only for the open and is cleared for the reads that
    // follow.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        codec::report(path, "not a regular file");
        close(fd);
        return nullptr;
    }
    // On success the stream owns `fd` and fclose() closes it. On failure `fd` is still ours, and
    // it is closed after the report so that close() cannot change errno first.
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        codec::report(path, std::string("cannot open the file: ") + std::strerror(errno));
        close(fd);
    }
    return file;
}

}  // namespace

namespace codec {

void report(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
}

// The limits come before the caller's check, so `check` sees only sizes that are positive and
// within bounds. An empty `check` accepts them all.
ReadStatus accept_header(const std::string& path, const ImageHeader& h, const HeaderCheck& check) {
    if (h.rows <= 0 || h.cols <= 0) {
        report(path, "the image has no pixels");
        return ReadStatus::unreadable;
    }
    // Both tests are needed: 60000 x 60000 passes the side limit of 1048576, but its 3600000000
    // pixels exceed kMaxPixels (2147479552). The cast keeps the product from overflowing int.
    if (h.rows > kMaxSide || h.cols > kMaxSide ||
        static_cast<long long>(h.rows) * h.cols > kMaxPixels) {
        report(path, "the image is too large (" + std::to_string(h.rows) + " rows, " +
                         std::to_string(h.cols) + " columns)");
        return ReadStatus::unreadable;
    }
    // No message here: a refusal is the caller's own decision, and its status differs from that of
    // a bad file.
    if (check && !check(h)) {
        return ReadStatus::refused;
    }
    return ReadStatus::ok;
}

}  // namespace codec

ReadResult read_image_file(const std::string& path, const HeaderCheck& check) {
    FilePtr file(open_regular_file(path));
    if (!file) {
        return {};
    }
    unsigned char magic[8] = {};
    // A file shorter than eight bytes is no error here; `n` tells sniff() how much of `magic` is
    // real.
    std::size_t n = std::fread(magic, 1, sizeof magic, file.get());
    // The codecs expect the file at its first byte. rewind() also clears the end-of-file mark that
    // a short read leaves.
    std::rewind(file.get());
    switch (sniff(magic, n)) {
        case Format::jpeg:
            return codec::read_jpeg(file.get(), path, check);
        case Format::png:
            return codec::read_png(file.get(), path, check);
        case Format::pnm:
            return codec::read_pnm(file.get(), path, check);
        case Format::tiff:
            return codec::read_tiff(file.get(), path, check);
        case Format::gif:
            codec::report(path, "GIF images are not supported; use JPEG, PNG, PGM or TIFF");
            return {};
        case Format::unknown:
            break;
    }
    codec::report(path, "not a valid image format");
    return {};
}

bool write_jpeg_file(const std::string& path, const GrayImage& image, NameRecord* record) {
    AtomicFile out(path, record);
    if (!out.ok()) {
        std::fprintf(stderr, "could not open file %s for writing.\n", path.c_str());
        return false;
    }
    // Returning without commit() leaves the cleanup to the destructor of `out`: the temporary file
    // goes and `path` keeps its old content.
    if (!codec::encode_jpeg(out.stream(), path, image)) {
        return false;
    }
    if (!out.commit()) {
        codec::report(path, std::string("could not write the file: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool write_tiff_file(const std::string& path, const GrayImage& image, const TiffTags& tags,
                     NameRecord* record) {
    return codec::write_tiff(path, image, tags, record);
}

namespace {

// Shared by both PNG writers below. With `colour` true the image must have three bands, so the
// choice is made by the callers, who know what they want written.
bool write_png(const std::string& path, const GrayImage& image, bool colour, NameRecord* record) {
    AtomicFile out(path, record);
    if (!out.ok()) {
        std::fprintf(stderr, "could not open file %s for writing.\n", path.c_str());
        return false;
    }
    if (!codec::encode_png(out.stream(), path, image, colour)) {
        return false;
    }
    if (!out.commit()) {
        codec::report(path, std::string("could not write the file: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool write_png_file(const std::string& path, const GrayImage& image) {
    // Gray even when the image has three bands: only band 0 is written, and no record is told.
    return write_png(path, image, false, nullptr);
}

bool write_png_picture(const std::string& path, const GrayImage& image, NameRecord* record) {
    return write_png(path, image, image.bands() >= 3, record);
}
