// Gengrf: the grid operations, over the image layer (image/).
#include "ga/gengrf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ga/check.h"

GrayImage create_image(int rows, int cols) {
    return GrayImage(rows, cols, 1);
}

ReadResult read_image(const std::string& path, const HeaderCheck& check) {
    return read_image_file(path, check);
}

int write_image(const std::string& path, GrayImage image, NameRecord* record) {
    return write_image_kept(path, image, record);
}

int write_image_kept(const std::string& path, const GrayImage& image, NameRecord* record) {
    std::string report;
    const int status = write_image_reported(path, image, report, record);
    if (!report.empty()) {
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
    }
    return status;
}

int write_image_reported(const std::string& path, const GrayImage& image, std::string& report,
                         NameRecord* record) {
    if (!write_jpeg_file(path, image, record)) {
        return -1;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        const long raw = static_cast<long>(image.band_size()) * image.bands();
        const long compressed = static_cast<long>(st.st_size);
        char lines[256];
        const int n = std::snprintf(lines, sizeof lines,
                                    "\n\tThe original raw data occupies %ld bytes"
                                    "\n\tThe compressed data occupies %ld bytes"
                                    "\n\tCompression ratio : %.2f\n\n",
                                    raw, compressed, static_cast<double>(raw) / compressed);
        report.append(lines, static_cast<std::size_t>(std::max(0, std::min(n, 255))));
    }
    return 0;
}

int write_tiff_image(const std::string& path, const GrayImage& image, NameRecord* record) {
    const std::uint8_t* first = image.band(0);
    const int largest = *std::max_element(first, first + image.band_size());
    int bits = 1;
    while ((1 << bits) - 1 < largest) {
        ++bits;
    }
    const int full = (1 << bits) - 1;
    const GrayImage* out = &image;
    GrayImage scaled;
    if (largest != full) {
        // Stretch the values to the depth's full range. An all-black picture has nothing
        // to stretch and stays 0.
        scaled = create_image(image.rows(), image.cols());
        for (std::size_t i = 0; i < image.band_size(); ++i) {
            scaled.band(0)[i] =
                largest == 0 ? 0 : static_cast<std::uint8_t>(first[i] * full / largest);
        }
        out = &scaled;
    }
    TiffTags tags{bits, "cviptotiff", "converted CVIP file"};
    if (!write_tiff_file(path, *out, tags, record)) {
        std::fprintf(stderr, "cviptotiff: error opening TIFF file\n");
        return -1;
    }
    std::fprintf(stderr, "cviptotiff: writing %dx%d gray scale TIFF file - %s.\n", image.rows(),
                 image.cols(), path.c_str());
    std::fprintf(stderr, "cviptotiff: %d bits per sample.\n", bits);
    std::fprintf(stderr, "cviptotiff: 1 sample per pixel.\n\n");
    return 0;
}

GrayImage copy_image(const GrayImage& image) {
    return image;
}

void free_image(GrayImage& image) {
    ENGINE_CHECK(!image.empty(), "im!=NULL");
    image = GrayImage();
}

GrayImage& add_gaussian_noise(GrayImage& image, float variance, float mean, Random& rng) {
    std::fprintf(stderr, "Image is cast into float \n");
    for (int b = 0; b < image.bands(); ++b) {
        std::uint8_t* px = image.band(b);
        for (std::size_t i = 0; i < image.band_size(); ++i) {
            double u1 = rng.next() / 32768.0;
            double u2 = rng.next() / 32768.0;
            float radius = static_cast<float>(std::sqrt(std::log(1.0 - u1) * (variance * -2.0)));
            float theta = static_cast<float>(u2 * 6.28318530718 - 3.14159265359);
            // The pixel and the mean add as floats; the cosine, the product and the rest
            // of the sum are double, and only the result is kept as a float.
            const float shifted = static_cast<float>(px[i]) + mean;
            float noisy = static_cast<float>(
                shifted + static_cast<double>(radius) * std::cos(static_cast<double>(theta)) + 0.5);
            // Back to 8 bits: the 0.5 above makes truncation round to the nearest level.
            // (A variance too large for a float can give a value that is not a number;
            // the comparisons send it to 0.)
            double level = std::trunc(static_cast<double>(noisy));
            px[i] = static_cast<std::uint8_t>(level > 255.0 ? 255.0 : level > 0.0 ? level : 0.0);
        }
    }
    return image;
}
