// JPEG through libjpeg. libjpeg reports a fatal error by calling error_exit, which must
// not return; ours longjmps back into the one function that set the jump. Those
// functions keep only trivially destructible locals between setjmp and the longjmp, so
// jumping over them skips no destructor.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "image/codecs.h"

namespace codec {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const std::string* path;
    bool truncated;
    int warnings;
};

void error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    report(*err->path, text);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt but decodable data) are shown, at most a few per file. Running out
// of data is not harmless: libjpeg would fill the rest of the picture with gray, so a
// truncated file counts as damaged.
void emit_message(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0) {
        return;  // trace messages
    }
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
    }
    if (++err->warnings <= 3) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        report(*err->path, text);
    }
}

// Makes `err` the error manager of a libjpeg object, reporting under `path`.
jpeg_error_mgr* install(ErrorManager& err, const std::string& path) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = error_exit;
    err.pub.emit_message = emit_message;
    err.path = &path;
    err.truncated = false;
    err.warnings = 0;
    return &err.pub;
}

// Converts one decoded scanline into the image's bands.
void store_row(GrayImage& image, int r, const JSAMPLE* line, int components, bool adobe_cmyk) {
    const int cols = image.cols();
    if (components == 1) {
        std::memcpy(image.row(r), line, cols);
        return;
    }
    std::uint8_t* red = image.row(r, 0);
    std::uint8_t* green = image.row(r, 1);
    std::uint8_t* blue = image.row(r, 2);
    for (int c = 0; c < cols; ++c) {
        const JSAMPLE* px = line + c * components;
        if (components == 3) {
            red[c] = px[0];
            green[c] = px[1];
            blue[c] = px[2];
        } else {
            // CMYK; Adobe files store the inks inverted.
            int k = adobe_cmyk ? px[3] : 255 - px[3];
            auto ink = [&](int v) { return adobe_cmyk ? v * k / 255 : (255 - v) * k / 255; };
            red[c] = static_cast<std::uint8_t>(ink(px[0]));
            green[c] = static_cast<std::uint8_t>(ink(px[1]));
            blue[c] = static_cast<std::uint8_t>(ink(px[2]));
        }
    }
}

// The part of the read that may longjmp. `image` and `line` live in the caller.
ReadStatus decode(std::FILE* file, const std::string& path, const HeaderCheck& check,
                  GrayImage* image, std::vector<JSAMPLE>* line) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = install(err, path);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return ReadStatus::unreadable;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    ImageHeader header{static_cast<int>(cinfo.image_height), static_cast<int>(cinfo.image_width),
                       cinfo.num_components == 1 ? 1 : 3};
    ReadStatus accepted = accept_header(path, header, check);
    if (accepted != ReadStatus::ok) {
        jpeg_destroy_decompress(&cinfo);
        return accepted;
    }

    jpeg_start_decompress(&cinfo);
    *image = GrayImage(header.rows, header.cols, header.bands);
    line->resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {line->data()};
        int r = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, 1);
        store_row(*image, r, line->data(), cinfo.output_components, cinfo.saw_Adobe_marker);
        if (err.truncated) {
            jpeg_destroy_decompress(&cinfo);
            return ReadStatus::unreadable;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return ReadStatus::ok;
}

bool encode(std::FILE* file, const std::string& path, const GrayImage& image,
            std::vector<JSAMPLE>* line) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = install(err, path);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.cols());
    cinfo.image_height = static_cast<JDIMENSION>(image.rows());
    const bool colour = image.bands() == 3;
    cinfo.input_components = colour ? 3 : 1;
    cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    line->resize(static_cast<std::size_t>(image.cols()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int r = static_cast<int>(cinfo.next_scanline);
        JSAMPROW rows[1];
        if (colour) {
            for (int c = 0; c < image.cols(); ++c) {
                for (int b = 0; b < 3; ++b) {
                    (*line)[c * 3 + b] = image.row(r, b)[c];
                }
            }
            rows[0] = line->data();
        } else {
            rows[0] = const_cast<JSAMPLE*>(image.row(r));
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

ReadResult read_jpeg(std::FILE* file, const std::string& path, const HeaderCheck& check) {
    ReadResult result;
    std::vector<JSAMPLE> line;
    result.status = decode(file, path, check, &result.image, &line);
    if (result.status != ReadStatus::ok) {
        result.image = GrayImage();
    }
    return result;
}

bool encode_jpeg(std::FILE* file, const std::string& path, const GrayImage& image) {
    std::vector<JSAMPLE> line;
    return encode(file, path, image, &line);
}

}  // namespace codec
