// Tests of the baselines: the filters against SciPy's, and the scores of the reference
// and its filtered copies worked out as a run's best picture is scored.
#include "analysis/baselines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "ga/genaux.h"
#include "analysis/quality.h"
#include "testdata/python_reference.h"

namespace {

GrayImage noisy_pattern(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    GrayImage image(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            image.at(r, c) =
                static_cast<std::uint8_t>(std::clamp((r * 37 + c * 11) % 256 + noise(rng), 0, 255));
        }
    }
    return image;
}

void write_pgm(const std::string& path, const GrayImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image.cols() << " " << image.rows() << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.band(0)),
              static_cast<std::streamsize>(image.band_size()));
}

TEST(BaselinesTest, FiltersMatchSciPy) {
    const std::vector<GrayImage> pictures = {noisy_pattern(9, 13, 1), noisy_pattern(16, 5, 2),
                                             noisy_pattern(3, 3, 3)};
    const std::vector<double> sigmas = {1.0, 1.5, 0.6};
    ReferenceDir dir;
    std::string requests;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string file = dir.file("p" + std::to_string(i) + ".pgm");
        write_pgm(file, pictures[i]);
        requests += "median " + file + "\n";
        requests += "gauss " + file + " " + std::to_string(sigmas[i]) + "\n";
    }
    const auto expected = ask_python("quality_reference.py", requests);
    ASSERT_EQ(expected.size(), 2 * pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const GrayImage median = median_filter3(pictures[i]);
        const std::vector<double> blurred = gaussian_blur_values(pictures[i], sigmas[i]);
        ASSERT_EQ(expected[2 * i].size(), median.band_size());
        ASSERT_EQ(expected[2 * i + 1].size(), blurred.size());
        for (std::size_t k = 0; k < blurred.size(); ++k) {
            EXPECT_EQ(expected[2 * i][k], median.band(0)[k]) << "median, pixel " << k;
            EXPECT_NEAR(expected[2 * i + 1][k], blurred[k], 1e-9) << "Gaussian, pixel " << k;
        }
        const GrayImage rounded = rounded_gaussian_blur(pictures[i], sigmas[i]);
        for (std::size_t k = 0; k < blurred.size(); ++k) {
            EXPECT_EQ(rounded.band(0)[k], std::lround(blurred[k])) << k;
        }
    }
}

TEST(BaselinesTest, TheReferenceAndItsFiltersAreScoredAsARunsBestPicture) {
    const GrayImage original = noisy_pattern(20, 24, 4);
    const GrayImage reference = noisy_pattern(20, 24, 5);
    const Baselines plain = score_baselines(original, reference, 0);
    // The reference against the original, over the inner pixels as runs are measured.
    EXPECT_DOUBLE_EQ(plain.reference.psnr_original,
                     psnr(inner_pixels(reference), inner_pixels(original)));
    EXPECT_DOUBLE_EQ(plain.reference.ssim_original,
                     ssim(inner_pixels(reference), inner_pixels(original)));
    EXPECT_EQ(plain.reference.error_reference, 0.0);  // compared as it is: itself
    // The median's error against the reference, by hand: the median of the inner picture,
    // inside a frame of 255, as every candidate's.
    GrayImage median = median_filter3(inner_pixels(reference));
    double sum = 0;
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 24; ++c) {
            const bool frame = r == 0 || c == 0 || r == 19 || c == 23;
            const double d = (frame ? 255.0 : median.at(r - 1, c - 1)) - reference.at(r, c);
            sum += d * d;
        }
    }
    EXPECT_DOUBLE_EQ(plain.median.error_reference, sum / (480.0 * 480.0));
    // With the neighbour mean as comparison the reference no longer matches itself.
    EXPECT_GT(score_baselines(original, reference, 1).reference.error_reference, 0.0);
}

// The engine's reference has a frame of 255. Its filters are taken over the inner picture,
// its own edge repeated, and the frame put back: the frame never bleeds into the pixels
// they are scored on. A flat picture under noise: filtered whole, the blur's edge pixels
// are pulled towards white and it scores below the reference; filtered inside the frame
// it is well above it.
TEST(BaselinesTest, TheFrameNeverEntersTheFilters) {
    const int rows = 24, cols = 20;
    GrayImage original(rows, cols);
    GrayImage reference(rows, cols);
    std::mt19937 rng(26);
    std::normal_distribution<double> noise(0.0, 10.0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            original.at(r, c) = 100;
            reference.at(r, c) =
                static_cast<std::uint8_t>(std::clamp(std::lround(100 + noise(rng)), 0L, 255L));
        }
    }
    fill_border(reference);

    // The pixels inside the frame are the inner picture's filters, exactly.
    for (const bool median : {true, false}) {
        const GrayImage filtered = filtered_inside_frame(reference, median);
        const GrayImage inner = inner_pixels(reference);
        const GrayImage expected =
            median ? median_filter3(inner) : rounded_gaussian_blur(inner, kBaselineSigma);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const bool frame = r == 0 || c == 0 || r == rows - 1 || c == cols - 1;
                EXPECT_EQ(filtered.at(r, c), frame ? 255 : expected.at(r - 1, c - 1))
                    << (median ? "median " : "Gaussian ") << r << "," << c;
            }
        }
    }

    const Baselines b = score_baselines(original, reference, 0);
    GrayImage bled = rounded_gaussian_blur(reference, kBaselineSigma);  // the frame inside the blur
    const double bled_psnr = psnr(inner_pixels(bled), inner_pixels(original));
    EXPECT_LT(bled_psnr, b.reference.psnr_original);
    EXPECT_GT(b.gaussian.psnr_original, b.reference.psnr_original + 5);
    EXPECT_GT(b.median.psnr_original, b.reference.psnr_original);
}

}  // namespace
