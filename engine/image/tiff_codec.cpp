// TIFF through libtiff. libtiff reports problems through handlers instead of exiting;
// ours print errors with the file's name and drop the warnings (unknown private tags
// and the like), which say nothing useful to a user.
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image/atomic_file.h"
#include "image/codecs.h"

namespace codec {
namespace {

// The file being read or written, named first in every error line.
const std::string* current_path = nullptr;

void on_error(const char* module, const char* format, va_list args) {
    if (current_path != nullptr) {
        std::fprintf(stderr, "%s: ", current_path->c_str());
    }
    if (module != nullptr && (current_path == nullptr || *current_path != module)) {
        std::fprintf(stderr, "%s: ", module);
    }
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Names `path` in libtiff's error lines for as long as it lives.
class CurrentPath {
  public:
    explicit CurrentPath(const std::string& path) { current_path = &path; }
    ~CurrentPath() { current_path = nullptr; }
    CurrentPath(const CurrentPath&) = delete;
    CurrentPath& operator=(const CurrentPath&) = delete;
};

void on_warning(const char*, const char*, va_list) {}

void install_handlers() {
    static const bool installed = [] {
        TIFFSetErrorHandler(on_error);
        TIFFSetWarningHandler(on_warning);
        return true;
    }();
    (void)installed;
}

// libtiff sizes some buffers from what a file claims (strip sizes, tag counts). No
// single allocation of a strip or a tag needs more than this for any picture the layer
// accepts, so a damaged file cannot make it take gigabytes.
constexpr tmsize_t kMaxSingleAllocation = 256 * 1024 * 1024;

// libtiff reads through a descriptor of its own (it closes it) for the file already
// open, so the file read is the one the caller checked.
TIFF* open_for_reading(std::FILE* file, const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFF* tif = nullptr;
    // The stream's buffer has moved the shared offset; libtiff expects the start.
    const int fd = dup(fileno(file));
    if (fd >= 0 && lseek(fd, 0, SEEK_SET) == 0) {
        tif = TIFFFdOpenExt(fd, path.c_str(), "r", options);
    }
    if (tif == nullptr && fd >= 0) {
        close(fd);  // a failed open leaves the descriptor to us
    }
    TIFFOpenOptionsFree(options);
    return tif;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

}  // namespace

ReadResult read_tiff(std::FILE* file, const std::string& path, const HeaderCheck& check) {
    install_handlers();
    CurrentPath naming(path);
    ReadResult result;
    TiffPtr tif(open_for_reading(file, path));
    if (!tif) {
        report(path, "not a readable TIFF file");
        return result;
    }
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const bool gray =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    ImageHeader header{
        height > static_cast<uint32_t>(kMaxSide) ? kMaxSide + 1 : static_cast<int>(height),
        width > static_cast<uint32_t>(kMaxSide) ? kMaxSide + 1 : static_cast<int>(width),
        gray ? 1 : 3};
    result.status = accept_header(path, header, check);
    if (result.status != ReadStatus::ok) {
        return result;
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), message)) {
        report(path, message);
        result.status = ReadStatus::unreadable;
        return result;
    }
    // libtiff turns every depth, photometric and layout it knows into 8-bit RGBA.
    std::vector<uint32_t> rgba(static_cast<std::size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) {
        report(path, "the file is damaged");
        result.status = ReadStatus::unreadable;
        return result;
    }
    GrayImage image(header.rows, header.cols, header.bands);
    const uint32_t* px = rgba.data();
    for (int r = 0; r < header.rows; ++r) {
        for (int c = 0; c < header.cols; ++c, ++px) {
            image.row(r, 0)[c] = static_cast<std::uint8_t>(TIFFGetR(*px));
            if (!gray) {
                image.row(r, 1)[c] = static_cast<std::uint8_t>(TIFFGetG(*px));
                image.row(r, 2)[c] = static_cast<std::uint8_t>(TIFFGetB(*px));
            }
        }
    }
    result.image = std::move(image);
    return result;
}

bool write_tiff(const std::string& path, const GrayImage& image, const TiffTags& tags,
                NameRecord* record) {
    install_handlers();
    CurrentPath naming(path);
    AtomicFile out(path, record);
    if (!out.ok()) {
        return false;
    }
    {
        // libtiff writes through a descriptor of its own (it closes it), sharing the
        // temporary file, which may have no name; our stream holds nothing buffered.
        const int fd = dup(fileno(out.stream()));
        if (fd < 0) {
            return false;
        }
        codec::TiffPtr tif(TIFFFdOpen(fd, path.c_str(), "w"));
        if (!tif) {
            close(fd);  // a failed open leaves the descriptor to us
            return false;
        }
        const int cols = image.cols();
        const int bits = tags.bits;
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(cols));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.rows()));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits));
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_DOCUMENTNAME, tags.document_name);
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, tags.description);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
        // 8 KiB strips; a picture wider than that gets one row per strip.
        uint32_t rows_per_strip = cols > 8192 ? 1 : static_cast<uint32_t>(8192 / cols);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

        std::vector<unsigned char> line((static_cast<std::size_t>(cols) * bits + 7) / 8);
        for (int r = 0; r < image.rows(); ++r) {
            const std::uint8_t* src = image.row(r);
            if (bits == 8) {
                std::memcpy(line.data(), src, cols);
            } else {
                // Samples packed most significant bit first.
                std::fill(line.begin(), line.end(), 0);
                for (int c = 0; c < cols; ++c) {
                    std::size_t bit = static_cast<std::size_t>(c) * bits;
                    for (int k = bits - 1; k >= 0; --k, ++bit) {
                        if ((src[c] >> k) & 1) {
                            line[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
                        }
                    }
                }
            }
            if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(r), 0) < 0) {
                return false;
            }
        }
        if (!TIFFFlush(t)) {
            return false;
        }
    }
    return out.commit();
}

}  // namespace codec
