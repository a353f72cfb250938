// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/gray_image.h"

// A fresh temporary directory that becomes the current directory for the test's life;
// the previous directory is restored and the temporary one removed afterwards.
class ScopedTempDir {
  public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// Keeps standard output and error (the engine's console lines and the image layer's
// reports) out of the test's output while it lives, or until finish().
class QuietConsole {
  public:
    QuietConsole();
    ~QuietConsole();
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

    // Stops capturing and returns what went to standard error.
    std::string finish();

  private:
    bool capturing_ = true;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::string testdata(const std::string& name);

// Writes band 0 of `image` as a raw PGM file.
void write_pgm(const std::string& path, const GrayImage& image);

// A small asymmetric gray picture whose pixel (r, c) is (r * 37 + c * 11) % 256.
GrayImage pattern_image(int rows, int cols, int bands = 1);

// Decodes a JPEG with libjpeg directly, not through the engine's reader: rows, cols,
// components and the samples interleaved. Empty on failure.
struct DecodedJpeg {
    int rows = 0;
    int cols = 0;
    int components = 0;
    std::vector<unsigned char> samples;
    bool progressive = false;

    // "rows x cols x components", such as "16x24x1": the whole shape in one comparison.
    std::string shape() const {
        return std::to_string(rows) + "x" + std::to_string(cols) + "x" + std::to_string(components);
    }
};
DecodedJpeg decode_jpeg(const std::string& path);

// The fields of a TIFF file as libtiff reads them back, and its first scanline.
struct TiffFields {
    uint32_t width = 0, length = 0, rows_per_strip = 0;
    uint16_t bits = 0, compression = 0, photometric = 0, fill_order = 0, orientation = 0,
             samples = 0, planar = 0, predictor = 0;
    std::string document, description;
    bool has_predictor = false;
    std::vector<unsigned char> first_row;
};
TiffFields read_tiff_fields(const std::string& path);
