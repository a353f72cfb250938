// Gengrf: the grid operations through which the engine reaches every image.
//
// An image is a GrayImage value. "No image" is the empty GrayImage. write_image consumes
// the image it is given (callers that keep theirs pass copy_image of it). Pixel access
// works on band 0 and does not check bounds.
#pragma once

#include <cstdint>
#include <string>

#include "image/gray_image.h"
#include "image/image_file.h"
#include "ga/random.h"

// A new one-band image of rows x cols, every pixel 0.
GrayImage create_image(int rows, int cols);

// Reads any supported file (the format comes from its first bytes). Failures are
// reported on standard error by the reader. `check` sees the size before any pixel
// memory is taken and may refuse it.
ReadResult read_image(const std::string& path, const HeaderCheck& check = {});

// Writes `image` as a JPEG file named `path`, then prints the raw size, the file size
// and the compression ratio on standard output. 0 on success, -1 if the file could not
// be written (reported on standard error). Each writer here names its file told to
// `record`, if any (image/atomic_file.h).
int write_image(const std::string& path, GrayImage image, NameRecord* record = nullptr);

// The same, for an image the caller keeps.
int write_image_kept(const std::string& path, const GrayImage& image, NameRecord* record = nullptr);

// The same again, but the lines about the sizes are appended to `report` instead of
// going to standard output (for a writer that is not on the main thread).
int write_image_reported(const std::string& path, const GrayImage& image, std::string& report,
                         NameRecord* record = nullptr);

// Writes band 0 as the final TIFF file, with the smallest sample depth that holds the
// largest pixel value, and reports it on standard error. 0 on success, -1 if the file
// could not be created (reported).
int write_tiff_image(const std::string& path, const GrayImage& image, NameRecord* record = nullptr);

GrayImage copy_image(const GrayImage& image);

// REQUIRES: !image.empty(). Leaves the image empty.
void free_image(GrayImage& image);

// Adds Gaussian noise of the given variance and mean to every sample of every band,
// drawing two numbers per sample from `rng`; each noisy value is truncated toward zero
// and clamped to 0..255. Announces on standard error that the image is taken to reals.
GrayImage& add_gaussian_noise(GrayImage& image, float variance, float mean, Random& rng);

inline std::uint8_t get_pixel(const GrayImage& image, int row, int col) {
    return image.at(row, col);
}
inline void set_pixel(GrayImage& image, int row, int col, int value) {
    image.at(row, col) = static_cast<std::uint8_t>(value);
}
inline int image_rows(const GrayImage& image) {
    return image.rows();
}
inline int image_cols(const GrayImage& image) {
    return image.cols();
}
// The size reported in messages: the pixels plus a fixed record overhead of 28.
inline long long image_bytes(const GrayImage& image) {
    return static_cast<long long>(image.rows()) * image.cols() + 28;
}
