// Tests of the image files: every format read, refusals, JPEG and TIFF written.
#include "image/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace {

// The 6 x 5 "F" of the fixtures: white, with a black F from (1,1).
const char* const kF[5] = {
    "......", ".####.", ".#....", ".##...", ".#....",
};

void expect_f(const GrayImage& im, const std::string& name) {
    // The sizes are asserted first because at() does not check its indexes. A failed assertion
    // leaves this helper, not the calling test.
    ASSERT_EQ(im.rows(), 5) << name;
    ASSERT_EQ(im.cols(), 6) << name;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            int expected = kF[r][c] == '#' ? 0 : 255;
            EXPECT_EQ(im.at(r, c), expected) << name << " at " << r << "," << c;
        }
    }
}

ReadResult quiet_read(const std::string& path, const HeaderCheck& check = {}) {
    // Swallows the messages of a read whose outcome alone matters, which keeps the test log clear.
    testing::internal::CaptureStderr();
    ReadResult result = read_image_file(path, check);
    testing::internal::GetCapturedStderr();
    return result;
}

TEST(ReadImageTest, EverySupportedFormatGivesTheSamePicture) {
    struct Case {
        const char* file;
        int bands;
    } cases[] = {
        {"f.pgm", 1},       {"f-plain.pgm", 1}, {"f-16bit.pgm", 1},      {"f.pbm", 1},
        {"f-plain.pbm", 1}, {"f-gray.png", 1},  {"f-gray-alpha.png", 1}, {"f-interlaced.png", 1},
        {"f.tif", 1},       {"f-rgb.png", 3},   {"f-rgb.ppm", 3},        {"f-plain.ppm", 3},
        {"f-rgb.tif", 3},
    };
    // The bands expected are those left after conversion: f-gray-alpha.png gives one because its
    // alpha channel is dropped.
    for (const Case& k : cases) {
        ReadResult result = read_image_file(testdata(k.file));
        ASSERT_EQ(result.status, ReadStatus::ok) << k.file;
        EXPECT_EQ(result.image.bands(), k.bands) << k.file;
        if (k.bands == 1) {
            expect_f(result.image, k.file);
        } else {
            // The colour fixtures have one red pixel at the top right: band 0 is red.
            GrayImage red_only = result.image;
            // Column 5 of row 0 is the red pixel: 255 in band 0 and 0 in the green and blue bands.
            EXPECT_EQ(red_only.row(0, 0)[5], 255) << k.file;
            EXPECT_EQ(red_only.row(0, 1)[5], 0) << k.file;
            EXPECT_EQ(red_only.row(0, 2)[5], 0) << k.file;
            red_only.at(0, 5) = 255;
            GrayImage band0(5, 6);
            // The 30 samples are one band of 5 x 6. Red is 255 in band 0 just as white is, so this
            // band alone must show the plain F.
            std::copy(red_only.band(0), red_only.band(0) + 30, band0.band(0));
            expect_f(band0, k.file);
        }
    }
}

TEST(ReadImageTest, JpegsOfEveryCommonKindAreRead) {
    for (const char* file : {"gray32.jpg", "progressive.jpg", "exif.jpg"}) {
        ReadResult result = read_image_file(testdata(file));
        ASSERT_EQ(result.status, ReadStatus::ok) << file;
        // The test helper's own decoding serves as the reference for sizes and samples.
        DecodedJpeg reference = decode_jpeg(testdata(file));
        EXPECT_EQ(result.image.rows(), reference.rows) << file;
        EXPECT_EQ(result.image.cols(), reference.cols) << file;
        EXPECT_EQ(result.image.bands(), 1) << file;
        // With one component the reference samples lie in the same order as band 0, so the two can
        // be compared directly and must agree exactly.
        EXPECT_TRUE(
            std::equal(reference.samples.begin(), reference.samples.end(), result.image.band(0)))
            << file;
    }
    // Makes sure the fixture really is progressive; otherwise the loop above would not cover that
    // kind.
    EXPECT_TRUE(decode_jpeg(testdata("progressive.jpg")).progressive);
}

TEST(ReadImageTest, ColourJpegKeepsThreeBandsWithRedFirst) {
    const std::string file = testdata("astronaut-colour-128.jpg");
    ReadResult result = read_image_file(file);
    ASSERT_EQ(result.status, ReadStatus::ok);
    ASSERT_EQ(result.image.bands(), 3);
    DecodedJpeg reference = decode_jpeg(file);
    ASSERT_EQ(reference.components, 3);
    // Samples 169 of the 16384 pixels. 97 is odd and so shares no factor with the width of 128,
    // which makes the samples move through the columns.
    for (int i = 0; i < 128 * 128; i += 97) {
        for (int b = 0; b < 3; ++b) {
            // The reference is interleaved while the image stores band after band: for pixel 97,
            // green is samples[292] in one and band(1)[97] in the other.
            EXPECT_EQ(result.image.band(b)[i], reference.samples[i * 3 + b]);
        }
    }
}

TEST(ReadImageTest, FormatComesFromTheContentNotTheName) {
    ScopedTempDir dir;
    // A PNG under a JPEG name and a JPEG under a TIFF name: a reader that trusted the extension
    // would pick the wrong codec for both.
    std::filesystem::copy_file(testdata("f-gray.png"), "picture.jpg");
    std::filesystem::copy_file(testdata("gray32.jpg"), "picture.tif");
    EXPECT_EQ(read_image_file("picture.jpg").status, ReadStatus::ok);
    EXPECT_EQ(read_image_file("picture.tif").status, ReadStatus::ok);
}

TEST(ReadImageTest, BadFilesAreReportedNeverFatal) {
    ScopedTempDir dir;
    const std::string jpeg = read_file(testdata("gray32.jpg"));
    const std::string png = read_file(testdata("f-gray.png"));
    write_file("empty.jpg", "");
    write_file("text.jpg", "hello, this is not a picture\n");
    write_file("half.jpg", jpeg.substr(0, jpeg.size() / 2));
    write_file("header-only.jpg", jpeg.substr(0, 20));
    write_file("half.png", png.substr(0, png.size() / 2));
    // The header promises 6 x 5 = 30 bytes of samples and three follow.
    write_file("short.pgm", "P5\n6 5\n255\nabc");
    write_file("bad-header.pgm", "P2\n6 x\n255\n");
    write_file("bad-sample.pgm", "P2\n2 1\n255\n1 z\n");
    write_file("anim.gif", "GIF89a\x01\x00\x01\x00");
    write_file("half.tif", read_file(testdata("f.tif")).substr(0, 12));
    // Found by fuzzing: a TIFF strip that claims 4 GB and a PNG text chunk that claims
    // 1.8 GB, which the libraries would try to allocate.
    std::filesystem::copy_file(testdata("claims-huge-strip.tif"), "huge-strip.tif");
    std::filesystem::copy_file(testdata("claims-huge-text.png"), "huge-text.png");
    for (const char* name :
         {"missing.jpg", "empty.jpg", "text.jpg", "half.jpg", "header-only.jpg", "half.png",
          "short.pgm", "bad-header.pgm", "bad-sample.pgm", "anim.gif", "half.tif"}) {
        testing::internal::CaptureStderr();
        ReadResult result = read_image_file(name);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.status, ReadStatus::unreadable) << name;
        // A failed read must not hand back a partly decoded picture.
        EXPECT_TRUE(result.image.empty()) << name;
        EXPECT_EQ(err.rfind(std::string(name) + ": ", 0), 0u) << name << ": " << err;
    }
}

// A JPEG whose frame header claims `rows` x `cols`, and nothing valid after it.
std::string jpeg_claiming(int rows, int cols) {
    std::string data = read_file(testdata("gray32.jpg"));
    // FF C0 marks a baseline frame header, so the fixture must be a baseline JPEG. After the two
    // marker bytes come two of length and one of precision, which puts the height at offsets 5 and
    // 6 and the width at 7 and 8.
    std::size_t sof = data.find("\xFF\xC0");
    // Sizes are stored high byte first: 60000 is 0xEA60, written as EA and then 60.
    data[sof + 5] = static_cast<char>(rows >> 8);
    data[sof + 6] = static_cast<char>(rows & 0xFF);
    data[sof + 7] = static_cast<char>(cols >> 8);
    data[sof + 8] = static_cast<char>(cols & 0xFF);
    return data;
}

TEST(ReadImageTest, HugeClaimsAreRefusedBeforeAnyPixelMemory) {
    ScopedTempDir dir;
    // 60000 fits JPEG's 16-bit size fields and is below kMaxSide, but 60000 x 60000 is more than
    // kMaxPixels.
    write_file("huge.jpg", jpeg_claiming(60000, 60000));
    write_file("huge.pgm", "P5\n60000 60000\n255\n\x01\x02");
    for (const char* name : {"huge.jpg", "huge.pgm"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_image_file(name).status, ReadStatus::unreadable) << name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(name), std::string::npos);
    }
}

TEST(ReadImageTest, PlainHeadersMustFitTheFileBeforeAnyPixelMemory) {
    ScopedTempDir dir;
    // 27 one-digit samples with one blank between each: 53 bytes after the header.
    std::string colour = "P3 3 3 9\n9";
    // The literal above holds the header and the first sample. The 26 rounds add two bytes each,
    // so the samples take 1 + 52 = 53 bytes.
    for (int i = 1; i < 27; ++i) {
        colour += " 9";
    }
    // claims.pgm asks for 2116000000 pixels, just under kMaxPixels, so the size limit alone would
    // let it through. one-short.pgm has 8 digits and 7 blanks, 15 bytes, where nine samples need
    // at least 9 + 8 = 17. Plain PBM digits need no blanks, so nine bytes are enough for
    // packed.pbm.
    struct Case {
        const char* name;
        std::string contents;
        bool readable;
    } cases[] = {
        // Claims the file cannot hold: refused at once, not after taking the memory.
        {"claims.pbm", "P1\n3000 3000\n0101", false},
        {"claims.pgm", "P2\n46000 46000\n255\n0 1 2\n", false},
        {"claims.ppm", "P3\n3000 2000\n255\n1 2 3", false},
        {"one-short.pgm", "P2\n3 3\n255\n0 0 0 0 0 0 0 0", false},
        // The fewest bytes that can hold 3 x 3 samples are enough.
        {"packed.pbm", "P1\n3 3\n000000000", true},
        {"tight.pgm", "P2 3 3 255\n0 0 0 0 0 0 0 0 0", true},
        {"tight.ppm", colour, true},
    };
    for (const Case& k : cases) {
        write_file(k.name, k.contents);
        testing::internal::CaptureStderr();
        ReadResult result = read_image_file(k.name);
        const std::string err = testing::internal::GetCapturedStderr();
        if (k.readable) {
            ASSERT_EQ(result.status, ReadStatus::ok) << k.name << ": " << err;
            EXPECT_EQ(result.image.rows(), 3) << k.name;
        } else {
            EXPECT_EQ(result.status, ReadStatus::unreadable) << k.name;
            // The wording matters: it shows that the file's length caused the refusal and not the
            // limit on image size.
            EXPECT_NE(err.find("it ends before the last row"), std::string::npos)
                << k.name << ": " << err;
        }
    }
}

TEST(ReadImageTest, OnlyRegularFilesAreRead) {
    ScopedTempDir dir;
    // Nine sample bytes for 3 x 3: a complete picture, so a refusal below can only come from the
    // kind of file.
    const std::string picture = "P5\n3 3\n255\nabcdefghi";
    write_file("real.pgm", picture);
    std::filesystem::create_symlink("real.pgm", "link.pgm");
    std::filesystem::create_directory("folder.pgm");
    // stat() follows links, so a link is judged by its target: link.pgm is read and null.pgm is
    // refused as a device.
    std::filesystem::create_symlink("/dev/null", "null.pgm");
    // A FIFO that already holds a whole picture and keeps a writer: a reader that
    // opened it would read the picture, and one that wanted more would wait forever.
    ASSERT_EQ(mkfifo("fifo.pgm", 0600), 0);
    // Opening for both reading and writing does not wait for another process on Linux, and it
    // keeps a writer on the FIFO until close() below.
    const int writer = open("fifo.pgm", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));

    EXPECT_EQ(quiet_read("link.pgm").status, ReadStatus::ok);
    for (const char* name : {"folder.pgm", "null.pgm", "fifo.pgm"}) {
        testing::internal::CaptureStderr();
        ReadResult result = read_image_file(name);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.status, ReadStatus::unreadable) << name;
        // The exact text shows that the refusal came before any codec could add a message of its
        // own.
        EXPECT_EQ(err, std::string(name) + ": not a regular file\n") << name;
    }
    close(writer);
}

TEST(ReadImageTest, TheCheckSeesTheSizeAndMayRefuse) {
    ImageHeader seen;
    ReadResult result =
        read_image_file(testdata("astronaut-colour-128.jpg"), [&](const ImageHeader& h) {
            // The header is copied out because the test looks at it after the read has returned.
            seen = h;
            return false;
        });
    // `refused` and not `unreadable`: a caller can tell its own veto from a damaged file.
    EXPECT_EQ(result.status, ReadStatus::refused);
    EXPECT_TRUE(result.image.empty());
    EXPECT_EQ(seen.rows, 128);
    EXPECT_EQ(seen.cols, 128);
    EXPECT_EQ(seen.bands, 3);
}

TEST(WriteJpegTest, GrayAndColourRoundTrip) {
    ScopedTempDir dir;
    for (int bands : {1, 3}) {
        // Neither 13 nor 21 is a multiple of 8, so the encoder also has to handle blocks that are
        // only partly filled.
        GrayImage im = pattern_image(13, 21, bands);
        ASSERT_TRUE(write_jpeg_file("out.jpg", im));
        DecodedJpeg back = decode_jpeg("out.jpg");
        EXPECT_EQ(back.shape(), "13x21x" + std::to_string(bands));
        EXPECT_FALSE(back.progressive);
        const std::string bytes = read_file("out.jpg");
        // The start-of-image marker followed by an APP0 segment, the one that carries the JFIF
        // header.
        EXPECT_EQ(bytes.substr(0, 4), "\xFF\xD8\xFF\xE0");  // JFIF
        ReadResult again = quiet_read("out.jpg");
        ASSERT_EQ(again.status, ReadStatus::ok);
        // JPEG is lossy, so the round trip compares shape and band count and leaves the samples
        // alone.
        EXPECT_EQ(again.image.bands(), bands);
    }
}

TEST(WriteJpegTest, ReplacesWholeAndLeavesNoTemporaryFiles) {
    ScopedTempDir dir;
    // Far longer than the JPEG of an 8 x 8 image, so the new file must replace the old one and not
    // overwrite its beginning.
    write_file("out.jpg", std::string(100000, 'x'));
    ASSERT_TRUE(write_jpeg_file("out.jpg", pattern_image(8, 8)));
    EXPECT_EQ(decode_jpeg("out.jpg").rows, 8);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        (void)entry;
        ++entries;
    }
    // Names that start with a dot are counted too, so a forgotten temporary file would make this
    // 2.
    EXPECT_EQ(entries, 1);
    struct stat st;
    ASSERT_EQ(stat("out.jpg", &st), 0);
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "readable like any ordinary file";
}

}  // namespace

TEST(WritePngTest, GrayRoundTripIsExact) {
    ScopedTempDir dir;
    const GrayImage image = pattern_image(6, 5);
    ASSERT_TRUE(write_png_file("p.png", image));
    const ReadResult back = read_image_file("p.png");
    ASSERT_EQ(back.status, ReadStatus::ok);
    // PNG is lossless, so the whole image must match: operator== compares rows, columns, bands and
    // every sample.
    EXPECT_EQ(back.image, image);
}
