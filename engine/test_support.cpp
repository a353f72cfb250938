// Helpers shared by the engine's tests: temporary folders, pictures, the console caught.
#include "test_support.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScopedTempDir::ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnix-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
    // The error_code overloads report file system errors without throwing; an exception leaving
    // this destructor would end the program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // A test may have taken rights away from the folder; without them its entries could not be
    // listed or deleted.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

QuietConsole::QuietConsole() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
}

QuietConsole::~QuietConsole() {
    finish();
}

std::string QuietConsole::finish() {
    // The destructor calls this too, so a second call must not ask gtest for a capture already
    // handed over.
    if (!capturing_) {
        return {};
    }
    capturing_ = false;
    // Fetching the text is also what restores standard output, so the call is needed though its
    // result is dropped.
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string testdata(const std::string& name) {
    return std::string(TESTDATA_DIR) + "/" + name;
}

void write_pgm(const std::string& path, const GrayImage& image) {
    // PGM puts the width first: 6 rows by 8 columns give the header lines "P5", "8 6" and "255".
    std::string data =
        "P5\n" + std::to_string(image.cols()) + " " + std::to_string(image.rows()) + "\n255\n";
    // The explicit length keeps zero bytes, such as the first pixel of pattern_image.
    data.append(reinterpret_cast<const char*>(image.band(0)), image.band_size());
    write_file(path, data);
}

GrayImage pattern_image(int rows, int cols, int bands) {
    GrayImage image(rows, cols, bands);
    for (int b = 0; b < bands; ++b) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Unequal steps down and across make a transposed picture differ: (0, 1) is 11 but
                // (1, 0) is 37. Sums wrap: (5, 7) in band 0 gives 262, stored as 6.
                image.row(r, b)[c] = static_cast<std::uint8_t>((r * 37 + c * 11 + b * 80) % 256);
            }
        }
    }
    return image;
}

DecodedJpeg decode_jpeg(const std::string& path) {
    DecodedJpeg out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler goes in first because creating the decompressor can already report an
    // error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    out.progressive = jpeg_has_multiple_scans(&cinfo);
    jpeg_start_decompress(&cinfo);
    out.rows = static_cast<int>(cinfo.output_height);
    out.cols = static_cast<int>(cinfo.output_width);
    out.components = cinfo.output_components;
    out.samples.resize(static_cast<std::size_t>(out.rows) * out.cols * out.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // libjpeg advances output_scanline by the rows it delivers, so the target is worked out
        // anew on each pass: with 24 gray columns, row 2 starts at byte 48.
        JSAMPROW row = out.samples.data() +
                       static_cast<std::size_t>(cinfo.output_scanline) * out.cols * out.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

TiffFields read_tiff_fields(const std::string& path) {
    TiffFields f;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        return f;
    }
    char* text = nullptr;
    // A tag that is not found leaves its argument alone, so the zero from TiffFields stays. The
    // call is variadic, so each member's width must match what libtiff stores for the tag: 32 or
    // 16 bits.
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.length);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(t, TIFFTAG_FILLORDER, &f.fill_order);
    TIFFGetField(t, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &f.rows_per_strip);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &f.planar);
    f.has_predictor = TIFFGetField(t, TIFFTAG_PREDICTOR, &f.predictor);
    if (TIFFGetField(t, TIFFTAG_DOCUMENTNAME, &text)) {
        // libtiff owns the text, so it is copied before TIFFClose frees it.
        f.document = text;
    }
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text)) {
        f.description = text;
    }
    f.first_row.resize(TIFFScanlineSize(t));
    // Row 0, sample 0: where the bands are stored as separate planes, this reads the first band
    // only.
    TIFFReadScanline(t, f.first_row.data(), 0, 0);
    TIFFClose(t);
    return f;
}
