// PNG through libpng, which like libjpeg reports fatal errors by longjmp; the same rule
// holds: only trivially destructible locals between setjmp and the jump.
#include <png.h>

#include <cstdio>
#include <vector>

#include "image/codecs.h"

namespace codec {
namespace {

struct ErrorState {
    const std::string* path;
    int warnings;
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    report(*state->path, message);
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    if (++state->warnings <= 3) {
        report(*state->path, message);
    }
}

ReadStatus decode(std::FILE* file, const std::string& path, const HeaderCheck& check,
                  GrayImage* image, std::vector<png_byte>* pixels) {
    ErrorState state{&path, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (png == nullptr) {
        report(path, "out of memory");
        return ReadStatus::unreadable;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadStatus::unreadable;
    }
    // Text, profiles and other metadata play no part in the picture. libpng only warns
    // about a chunk that claims too much memory and then allocates it anyway, so they
    // are not read at all, and no chunk may take more than the limit.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0eXIf\0sPLT\0hIST\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 7);
    png_set_chunk_malloc_max(png, 16 * 1024 * 1024);
    png_init_io(png, file);
    png_read_info(png, info);

    // Everything becomes 8-bit gray or 8-bit RGB, without alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    ImageHeader header{static_cast<int>(png_get_image_height(png, info)),
                       static_cast<int>(png_get_image_width(png, info)), channels == 1 ? 1 : 3};
    if (png_get_image_height(png, info) > static_cast<png_uint_32>(kMaxSide) ||
        png_get_image_width(png, info) > static_cast<png_uint_32>(kMaxSide)) {
        header.rows = kMaxSide + 1;  // beyond any limit; accept_header reports it
    }
    ReadStatus accepted = accept_header(path, header, check);
    if (accepted != ReadStatus::ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return accepted;
    }

    // The whole picture is decoded first: interlaced passes revisit every row.
    const std::size_t stride = png_get_rowbytes(png, info);
    pixels->resize(stride * header.rows);
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < header.rows; ++r) {
            png_read_row(png, pixels->data() + stride * r, nullptr);
        }
    }
    *image = GrayImage(header.rows, header.cols, header.bands);
    for (int r = 0; r < header.rows; ++r) {
        const png_byte* src = pixels->data() + stride * r;
        for (int c = 0; c < header.cols; ++c) {
            for (int b = 0; b < header.bands; ++b) {
                image->row(r, b)[c] = src[c * channels + b];
            }
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStatus::ok;
}

}  // namespace

ReadResult read_png(std::FILE* file, const std::string& path, const HeaderCheck& check) {
    ReadResult result;
    std::vector<png_byte> pixels;
    result.status = decode(file, path, check, &result.image, &pixels);
    if (result.status != ReadStatus::ok) {
        result.image = GrayImage();
    }
    return result;
}

bool encode_png(std::FILE* file, const std::string& path, const GrayImage& image, bool colour) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.cols());
    png.height = static_cast<png_uint_32>(image.rows());
    png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // libpng takes the colour samples of a pixel together: the three bands interleaved.
    std::vector<png_byte> interleaved;
    if (colour) {
        const std::size_t n = image.band_size();
        interleaved.resize(3 * n);
        for (int b = 0; b < 3; ++b) {
            const std::uint8_t* band = image.band(b);
            for (std::size_t i = 0; i < n; ++i) {
                interleaved[3 * i + static_cast<std::size_t>(b)] = band[i];
            }
        }
    }
    const void* pixels = colour ? static_cast<const void*>(interleaved.data()) : image.band(0);
    const png_int_32 stride = (colour ? 3 : 1) * image.cols();
    if (png_image_write_to_stdio(&png, file, 0, pixels, stride, nullptr) == 0) {
        report(path, png.message);
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace codec
