// The values the image layer's reading and writing trade in: a file's header, the
// caller's check of it, what a read gives, and the tags of a TIFF file. Plain types,
// shared by image_file.h and the codecs behind it.
#pragma once

#include <functional>

#include "image/gray_image.h"

struct ImageHeader {
    int rows = 0;
    int cols = 0;
    int bands = 0;
};

// Called once the header of a file is known and before any pixel memory is allocated.
// Returning false abandons the read without a diagnostic: the caller says why.
using HeaderCheck = std::function<bool(const ImageHeader&)>;

enum class ReadStatus {
    ok,
    unreadable,  // missing, not an image, damaged or too large to hold (already reported)
    refused,     // the HeaderCheck said no
};

struct ReadResult {
    ReadStatus status = ReadStatus::unreadable;
    GrayImage image;  // filled when status is ok
};

// The tags of a TIFF file written by write_tiff_file (image_file.h): `bits` (1 to 8) is
// the sample depth.
struct TiffTags {
    int bits = 8;
    const char* document_name = "";
    const char* description = "";
};
