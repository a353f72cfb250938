// Reading and writing image files.
//
// The format of a file to read is recognised from its first bytes, never from its
// name: JPEG (baseline or progressive, JFIF, Exif or any other first segment), PNG,
// PBM/PGM/PPM (P1 to P6) and TIFF. A gray file gives one band, a colour file three
// (red, green, blue; an alpha channel is dropped). Every failure is reported on
// standard error as "<file>: <reason>" and returned as a value; nothing exits or throws.
//
// Writers never leave a partial file behind: they write a temporary file in the same
// directory and rename it over the destination, so a reader sees the old file or the
// new one, whole.
#pragma once

#include <functional>
#include <string>

#include "image/gray_image.h"
#include "image/image_types.h"

class NameRecord;  // image/atomic_file.h

ReadResult read_image_file(const std::string& path, const HeaderCheck& check = {});

// Writes a JFIF JPEG: quality 75 on libjpeg's scale, sequential coding and libjpeg's
// defaults otherwise; one gray component for a one-band image, three colour components
// (from bands 0, 1, 2 as red, green, blue) for a three-band image. REQUIRES: !image.empty().
// Each writer here names its file through an AtomicFile told to `record`, if any.
bool write_jpeg_file(const std::string& path, const GrayImage& image, NameRecord* record = nullptr);

// Writes band 0 as an 8-bit gray PNG. REQUIRES: !image.empty().
bool write_png_file(const std::string& path, const GrayImage& image);

// Writes a picture as read as a PNG: a gray one for one band, a colour one for three
// (bands 0, 1, 2 as red, green, blue). REQUIRES: !image.empty().
bool write_png_picture(const std::string& path, const GrayImage& image,
                       NameRecord* record = nullptr);

// Writes band 0 as a one-sample-per-pixel, LZW-compressed TIFF, one scanline at a time.
// `bits` (1 to 8) is the sample depth; every value must fit it. REQUIRES: !image.empty().
bool write_tiff_file(const std::string& path, const GrayImage& image, const TiffTags& tags,
                     NameRecord* record = nullptr);
