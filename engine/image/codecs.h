// The decoders and encoders behind image_file.h, one file per format. Internal to the
// image layer.
#pragma once

#include <cstdio>
#include <string>

#include "image/gray_image.h"
#include "image/image_types.h"

class NameRecord;  // image/atomic_file.h

namespace codec {

// Largest image the layer accepts: the engine reports sizes as int (rows x cols plus a
// small record overhead), so the pixel count of a band stays well inside int.
constexpr long long kMaxPixels = (1LL << 31) - 4096;
constexpr int kMaxSide = 1 << 20;

// Validates a decoded header against the layer's limits and then the caller's check.
// Reports an oversized header on standard error.
ReadStatus accept_header(const std::string& path, const ImageHeader& header,
                         const HeaderCheck& check);

void report(const std::string& path, const std::string& reason);

// Each reader gets the file open at its first byte.
ReadResult read_jpeg(std::FILE* file, const std::string& path, const HeaderCheck& check);
ReadResult read_png(std::FILE* file, const std::string& path, const HeaderCheck& check);
ReadResult read_pnm(std::FILE* file, const std::string& path, const HeaderCheck& check);
ReadResult read_tiff(std::FILE* file, const std::string& path, const HeaderCheck& check);

// Each writer gets an open temporary file to fill and closes nothing.
bool encode_jpeg(std::FILE* file, const std::string& path, const GrayImage& image);
// `colour`: bands 0, 1, 2 as red, green, blue (REQUIRES: three bands); otherwise band 0
// as gray.
bool encode_png(std::FILE* file, const std::string& path, const GrayImage& image,
                bool colour = false);

// write_tiff_file (image_file.h): libtiff writes through a file of its own.
bool write_tiff(const std::string& path, const GrayImage& image, const TiffTags& tags,
                NameRecord* record);

}  // namespace codec
