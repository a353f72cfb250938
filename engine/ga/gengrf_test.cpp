// Tests of the grid operations: images made and copied, noise, JPEG and TIFF
// written.
#include "ga/gengrf.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include "test_support.h"

namespace {

// The sides differ so that swapped dimensions would show. The 24 pixels and the overhead give 52
// bytes.
TEST(GridTest, CreateIsBlackAndSetPixelKeepsTheLowByte) {
    GrayImage im = create_image(4, 6);
    EXPECT_EQ(image_rows(im), 4);
    EXPECT_EQ(image_cols(im), 6);
    EXPECT_EQ(im.bands(), 1);
    EXPECT_EQ(image_bytes(im), 4 * 6 + 28);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(get_pixel(im, r, c), 0);
        }
    }
    // The cast to 8 bits keeps the value modulo 256 and does not clamp: 300 - 256 = 44, and -1 +
    // 256 = 255. A caller that wants clamping has to do it before set_pixel.
    set_pixel(im, 3, 5, 300);
    set_pixel(im, 0, 1, -1);
    EXPECT_EQ(get_pixel(im, 3, 5), 44);
    EXPECT_EQ(get_pixel(im, 0, 1), 255);
    EXPECT_EQ(get_pixel(im, 1, 0), 0);  // rows and columns are not swapped
}

TEST(GridTest, CopyKeepsEveryBand) {
    GrayImage colour = pattern_image(3, 4, 3);
    GrayImage copy = copy_image(colour);
    // get_pixel reaches band 0 alone, so whole images are compared: a copy that lost bands 1 and 2
    // would still agree pixel by pixel.
    EXPECT_EQ(copy, colour);
    EXPECT_EQ(copy.bands(), 3);
}

TEST(GridDeathTest, FreeingNoImageIsAProgrammingError) {
    GrayImage none;
    EXPECT_DEATH(free_image(none), "im!=NULL");
}

// Counts draws by comparing generators: `reference` is copied before the noise, moved on by 2 * 5
// * 7 * 3 = 210 draws, and must then give the same next number as `rng`. Skipping a draw for some
// samples would fail here.
TEST(NoiseTest, TwoDrawsPerSampleOfEveryBandAndResultsStayEightBit) {
    GrayImage im = pattern_image(5, 7, 3);
    Random rng(31);
    Random reference = rng;
    testing::internal::CaptureStderr();
    add_gaussian_noise(im, 400.0f, 0.0f, rng);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image is cast into float \n");
    for (int i = 0; i < 2 * 5 * 7 * 3; ++i) {
        reference.next();
    }
    EXPECT_EQ(rng.next(), reference.next());
}

TEST(NoiseTest, MeanShiftsAndClampsAtBothEnds) {
    // A variance this small moves no value by a whole level: what remains is the mean.
    GrayImage im = create_image(1, 3);
    set_pixel(im, 0, 0, 10);
    set_pixel(im, 0, 1, 250);
    set_pixel(im, 0, 2, 100);
    Random rng(3);
    testing::internal::CaptureStderr();
    add_gaussian_noise(im, 1e-6f, 20.0f, rng);
    GrayImage down = create_image(1, 1);
    set_pixel(down, 0, 0, 5);
    add_gaussian_noise(down, 1e-6f, -20.0f, rng);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_pixel(im, 0, 0), 30);
    // 250 + 20 = 270 is held at 255 and, below, 5 - 20 = -15 at 0. Without the clamp the 8-bit
    // store would wrap them to 14 and 241.
    EXPECT_EQ(get_pixel(im, 0, 1), 255);
    EXPECT_EQ(get_pixel(im, 0, 2), 120);
    EXPECT_EQ(get_pixel(down, 0, 0), 0);
}

TEST(NoiseTest, VarianceSpreadsValuesAroundTheOriginal) {
    GrayImage im(200, 200);
    std::fill(im.band(0), im.band(0) + im.band_size(), 128);
    Random rng(8);
    testing::internal::CaptureStderr();
    add_gaussian_noise(im, 25.0f, 0.0f, rng);  // standard deviation 5
    testing::internal::GetCapturedStderr();
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < im.band_size(); ++i) {
        double d = im.band(0)[i] - 128.0;
        sum += d;
        squares += d * d;
    }
    double n = static_cast<double>(im.band_size());
    // With 40000 samples the mean has a standard error of 5 / 200 = 0.025, a quarter of the limit;
    // that of the mean square is near 25 * sqrt(2 / 40000) = 0.18. A smaller image would need
    // wider limits.
    EXPECT_NEAR(sum / n, 0.0, 0.1);
    EXPECT_NEAR(squares / n, 25.0 + 1.0 / 12, 1.0);  // plus the rounding to levels
}

TEST(WriteImageTest, WritesTheFileAndReportsItsSizes) {
    ScopedTempDir dir;
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_image("p.jpg", pattern_image(16, 24)), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const auto size = std::filesystem::file_size("p.jpg");
    char expected[200];
    // The raw size is 16 * 24 = 384, without the 28 that image_bytes adds. The file size is read
    // back from the disk, as it depends on the encoder.
    std::snprintf(expected, sizeof expected,
                  "\n\tThe original raw data occupies 384 bytes"
                  "\n\tThe compressed data occupies %ld bytes"
                  "\n\tCompression ratio : %.2f\n\n",
                  static_cast<long>(size), 384.0 / static_cast<double>(size));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(decode_jpeg("p.jpg").shape(), "16x24x1");
}

TEST(WriteImageTest, AFileThatCannotBeCreatedIsReportedAndNothingIsPrinted) {
    ScopedTempDir dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_image("missing/p.jpg", pattern_image(4, 4)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not open file missing/p.jpg for writing.\n");
}

TEST(WriteTiffTest, CarriesExactlyTheListedFields) {
    ScopedTempDir dir;
    GrayImage im = pattern_image(5, 6);
    // A largest value of 255 selects 8 bits and makes the stretch to 255 change nothing, so the
    // first row of the file can be compared directly with the image below.
    set_pixel(im, 4, 4, 255);
    testing::internal::CaptureStderr();
    ASSERT_EQ(write_tiff_image("best.tif", im), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cviptotiff: writing 5x6 gray scale TIFF file - best.tif.\n"
              "cviptotiff: 8 bits per sample.\n"
              "cviptotiff: 1 sample per pixel.\n\n");
    TiffFields f = read_tiff_fields("best.tif");
    EXPECT_EQ(f.width, 6u);
    EXPECT_EQ(f.length, 5u);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.compression, COMPRESSION_LZW);
    EXPECT_FALSE(f.has_predictor);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(f.fill_order, 1);
    EXPECT_EQ(f.document, "cviptotiff");
    EXPECT_EQ(f.description, "converted CVIP file");
    EXPECT_EQ(f.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(f.samples, 1);
    // Integer division gives 1365 rows of 6 bytes, the most that fit in 8192; the image has 5
    // rows, so one strip holds it.
    EXPECT_EQ(f.rows_per_strip, 8192u / 6);
    EXPECT_EQ(f.planar, PLANARCONFIG_CONTIG);
    ASSERT_EQ(f.first_row.size(), 6u);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(f.first_row[c], get_pixel(im, 0, c));
    }
}

TEST(WriteTiffTest, DepthFollowsTheLargestValue) {
    ScopedTempDir dir;
    // Samples are packed from the high bit down and the row is filled to a whole byte: at 1 bit,
    // 010100 and two zero bits make 0x50; at 2 bits, 00110011 is 0x33 and the last two samples
    // take a second byte.
    struct Case {
        int largest, bits;
        std::vector<unsigned char> first_row;  // the packed samples of row 0
    } cases[] = {
        {1, 1, {0x50}},                    // 0 1 0 1 0 0 (largest 1: 1 bit, unscaled)
        {3, 2, {0x33, 0x00}},              // 0 3 0 3 0 0
        {200, 8, {0, 255, 0, 255, 0, 0}},  // stretched: 200 -> 255
        {0, 1, {0x00}},                    // all black: nothing to stretch
    };
    for (const Case& k : cases) {
        GrayImage im = create_image(2, 6);
        set_pixel(im, 0, 1, k.largest);
        set_pixel(im, 0, 3, k.largest);
        testing::internal::CaptureStderr();
        ASSERT_EQ(write_tiff_image("d.tif", im), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::to_string(k.bits) + " bits per sample."), std::string::npos);
        TiffFields f = read_tiff_fields("d.tif");
        EXPECT_EQ(f.bits, k.bits) << k.largest;
        EXPECT_EQ(f.first_row, k.first_row) << k.largest;
    }
}

TEST(WriteTiffTest, FailureToCreateIsReported) {
    ScopedTempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_tiff_image("missing/best.tif", pattern_image(3, 3)), -1);
    // The comparison is exact: the lines about size and depth must not appear when the file could
    // not be created.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cviptotiff: error opening TIFF file\n");
}

}  // namespace
