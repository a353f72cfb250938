// Tests of PSNR and SSIM against scikit-image's values for the same pictures
// (testdata/quality_reference.py), and their edge cases.
#include "analysis/quality.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "testdata/python_reference.h"

namespace {

// EXPECT rather than ASSERT, since ASSERT returns without a value and so does not compile in a
// function that returns an image. After a failed read the test is marked failed but goes on with
// whatever image the result holds.
GrayImage sample(const std::string& name) {
    ReadResult read = read_image_file(std::string(SAMPLES_DIR) + "/" + name);
    EXPECT_EQ(read.status, ReadStatus::ok) << name;
    return read.image;
}

// Small and asymmetric: a swap of rows and columns or a flip changes every measure.
GrayImage pattern(int rows, int cols) {
    GrayImage image(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // A step down adds 37 and a step right 11, so (1, 0) is 37 and (0, 1) is 11. Values
            // wrap at 256: the last pixel of a 23 x 17 pattern is 22 * 37 + 16 * 11 = 990, stored
            // as 222.
            image.at(r, c) = static_cast<std::uint8_t>((r * 37 + c * 11) % 256);
        }
    }
    return image;
}

GrayImage uniform(int rows, int cols, int level) {
    GrayImage image(rows, cols);
    std::fill_n(image.band(0), image.band_size(), static_cast<std::uint8_t>(level));
    return image;
}

// Band 0 of `image` with seeded Gaussian noise, clamped to 0..255, as one band.
GrayImage noisy(const GrayImage& image, double sd, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, sd);
    GrayImage out(image.rows(), image.cols());
    for (std::size_t i = 0; i < image.band_size(); ++i) {
        // Rounded and clamped as a double before the cast, because converting a double outside
        // 0..255 to uint8_t is undefined. A pixel of 250 with noise 12.4 gives 262, then 255.
        const double v = std::round(image.band(0)[i] + noise(rng));
        out.band(0)[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

// The same picture as band 0 of three, the other bands unlike it.
GrayImage with_colour_bands(const GrayImage& gray) {
    GrayImage colour(gray.rows(), gray.cols(), 3);
    std::copy_n(gray.band(0), gray.band_size(), colour.band(0));
    // Constant bands far from the pattern: a measure that mixed them in would move away from the
    // reference, which is given band 0 alone.
    std::fill_n(colour.band(1), gray.band_size(), std::uint8_t{9});
    std::fill_n(colour.band(2), gray.band_size(), std::uint8_t{250});
    return colour;
}

GrayImage flipped_left_right(const GrayImage& image) {
    GrayImage out(image.rows(), image.cols());
    for (int r = 0; r < image.rows(); ++r) {
        for (int c = 0; c < image.cols(); ++c) {
            // With 17 columns, column 0 takes column 16 and the middle one, 8, stays where it is.
            out.at(r, c) = image.at(r, image.cols() - 1 - c);
        }
    }
    return out;
}

// Band 0 as a binary PGM, which the reference reads sample for sample.
void write_band0_pgm(const std::string& path, const GrayImage& image) {
    std::ofstream out(path, std::ios::binary);
    // PGM puts the width before the height, so a 23 x 17 picture starts "P5", "17 23", "255". One
    // newline ends the header and the raw samples follow at once; the stream is binary so that a
    // sample of 10 is not translated as a line end.
    out << "P5\n" << image.cols() << " " << image.rows() << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.band(0)),
              static_cast<std::streamsize>(image.band_size()));
}

struct QualityCase {
    // Also the stem of the case's two PGM files, so it must be unique, or a later case overwrites
    // an earlier one's pictures, and free of spaces, which separate the fields of a request.
    std::string name;
    GrayImage a, b;
    bool inner = false;  // measure both without their frame
};

std::vector<QualityCase> quality_cases() {
    const GrayImage prueba = sample("prueba.jpg");
    const GrayImage camera = sample("camera-256.jpg");
    const GrayImage small = pattern(23, 17);
    // The black and white pair has an MSE of 255^2 and so a PSNR of 0 dB. Among the small ones, 7
    // x 9 has a margin of (7 - 1) / 2 = 3 and averages SSIM over 1 x 3 pixels, 10 x 12 a margin of
    // 4 and 2 x 4 pixels, and 2 x 13 no margin at all.
    return {
        {"prueba_noisy", prueba, noisy(prueba, 25, 1)},
        {"camera_noisy", camera, noisy(camera, 10, 2)},
        {"camera_slightly_noisy", camera, noisy(camera, 1, 3)},
        {"pattern_noisy", small, noisy(small, 30, 4)},
        {"pattern_flipped", small, flipped_left_right(small)},
        {"identical", prueba, prueba},
        {"black_white", uniform(12, 14, 0), uniform(12, 14, 255)},
        {"colour_band0", with_colour_bands(small), noisy(small, 5, 5)},
        {"inner_prueba_noisy", prueba, noisy(prueba, 25, 6), true},
        {"inner_pattern", small, noisy(small, 30, 7), true},
        // Smaller than the window of 11 x 11.
        {"small_7x9", pattern(7, 9), noisy(pattern(7, 9), 20, 8)},
        {"small_10x12", pattern(10, 12), noisy(pattern(10, 12), 20, 9)},
        {"small_2x13", pattern(2, 13), noisy(pattern(2, 13), 20, 10)},
        {"small_1x1", uniform(1, 1, 40), uniform(1, 1, 200)},
        {"inner_of_3x3", pattern(3, 3), noisy(pattern(3, 3), 50, 11), true},
    };
}

TEST(QualityTest, MatchesScikitImage) {
    const std::vector<QualityCase> cases = quality_cases();
    ReferenceDir dir;
    std::string requests;
    for (const QualityCase& c : cases) {
        write_band0_pgm(dir.file(c.name + "_a.pgm"), c.a);
        write_band0_pgm(dir.file(c.name + "_b.pgm"), c.b);
        // One line per case, all sent in a single call; the answers are matched to the cases by
        // position. The files hold the whole pictures even for an inner case, so the frame is cut
        // separately on each side.
        requests += dir.file(c.name + "_a.pgm") + " " + dir.file(c.name + "_b.pgm") +
                    (c.inner ? " inner\n" : "\n");
    }
    const std::vector<std::vector<double>> expected = ask_python("quality_reference.py", requests);
    // Fatal, because the loop indexes the answers by case number.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QualityCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(expected[i].size(), 2u);
        const GrayImage a = c.inner ? inner_pixels(c.a) : c.a;
        const GrayImage b = c.inner ? inner_pixels(c.b) : c.b;
        EXPECT_TRUE(close_to(expected[i][0], psnr(a, b))) << "PSNR";
        EXPECT_TRUE(close_to(expected[i][1], ssim(a, b))) << "SSIM";
    }
}

TEST(QualityTest, IdenticalPicturesAreInfinitelyCloseAndFullySimilar) {
    const GrayImage picture = pattern(23, 17);
    EXPECT_EQ(psnr(picture, picture), INFINITY);
    EXPECT_DOUBLE_EQ(ssim(picture, picture), 1.0);
}

TEST(QualityTest, InnerPixelsDropTheFrameAndKeepBandZero) {
    const GrayImage picture = with_colour_bands(pattern(6, 5));
    const GrayImage inner = inner_pixels(picture);
    // The sizes are fatal checks because the loops below read 4 x 3 pixels. Inner (0, 0) must be
    // the picture's (1, 1), which is 48, and inner (3, 2) its (4, 3), which is 181.
    ASSERT_EQ(inner.rows(), 4);
    ASSERT_EQ(inner.cols(), 3);
    EXPECT_EQ(inner.bands(), 1);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(inner.at(r, c), picture.at(r + 1, c + 1)) << r << "," << c;
        }
    }
}

}  // namespace
