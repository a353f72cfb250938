// Tests of the full model (the restriction, the blur, the error), the starts of
// --inicio and the local search. The blur and the error are also held to NumPy and
// SciPy by full_model_check.py.
#include "ga/full_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ga/fast_population.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "test_support.h"

namespace {

// A framed picture whose inner pixels are drawn from a seeded generator.
GrayImage random_picture(int rows, int cols, std::uint32_t seed) {
    std::mt19937 gen(seed);
    GrayImage image(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            image.at(r, c) = static_cast<std::uint8_t>(gen() % 256);
        }
    }
    fill_border(image);
    return image;
}

TEST(RestrictionTest, TwoByTwoInnerPictureByHand) {
    // Inner pixels 10 20 / 40 70 inside the frame.
    GrayImage x(4, 4);
    fill_border(x);
    x.at(1, 1) = 10;
    x.at(1, 2) = 20;
    x.at(2, 1) = 40;
    x.at(2, 2) = 70;
    // |10-20| + |40-70| + |10-40| + |20-70|
    EXPECT_EQ(restriction_sum(x, Restriction::total_variation), 120);
    // Laplacians -40, -40, 0 and 80 (the frame is no neighbour)
    EXPECT_EQ(restriction_sum(x, Restriction::laplacian), 1600 + 1600 + 0 + 6400);
}

TEST(RestrictionTest, TheTermsNearAPixelCarryAllItsChange) {
    for (Restriction kind : {Restriction::laplacian, Restriction::total_variation}) {
        for (const auto& at :
             {std::pair{1, 1}, std::pair{1, 4}, std::pair{3, 2}, std::pair{5, 4}}) {
            GrayImage x = random_picture(7, 6, 17);
            const std::int64_t whole = restriction_sum(x, kind);
            const std::int64_t near = restriction_near(x, at.first, at.second, kind);
            x.at(at.first, at.second) = static_cast<std::uint8_t>(x.at(at.first, at.second) + 77);
            EXPECT_EQ(restriction_sum(x, kind) - whole,
                      restriction_near(x, at.first, at.second, kind) - near)
                << restriction_word(kind) << " at " << at.first << "," << at.second;
        }
    }
}

TEST(BlurTest, SevenIsOnePixelAndNothingBelowZero) {
    EXPECT_DOUBLE_EQ(blur_sigma(7.0), 1.0);
    EXPECT_EQ(blur_radius(1.0), 4);
    EXPECT_EQ(blur_sigma(0.0), 0.0);
    EXPECT_EQ(blur_sigma(-3.0), 0.0);
    const GrayImage x = random_picture(6, 9, 3);
    // No blur: the inner picture as it is.
    EXPECT_EQ(model_blur(x, 0.0), x);
    // Each pixel alone gives what the whole blur gives; a flat picture stays flat.
    const std::vector<double> w = blur_weights(1.3);
    const GrayImage blurred = model_blur(x, 1.3);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 7; ++c) {
            EXPECT_EQ(blurred_at(x, r, c, w), blurred.at(r, c));
        }
    }
    GrayImage flat(5, 5);
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) {
            flat.at(r, c) = 93;
        }
    }
    fill_border(flat);
    EXPECT_EQ(model_blur(flat, 2.0), flat);
}

// A rectangle blurred from the pixels around it alone, and the error around one pixel
// as it takes several values, against the whole blur: for kernels narrower than the
// picture, as wide as it and wider, and for rectangles at its edges and inside it.
TEST(BlurTest, PartsOfTheBlurAreTheWholeBlursPixels) {
    const GrayImage x0 = random_picture(23, 31, 41);
    const GrayImage reference = random_picture(23, 31, 42);
    struct Case {
        double sigma;
        BlurRect rect;
    };
    const Case cases[] = {{1.0, {1, 21, 1, 29}}, {1.0, {7, 7, 1, 29}},   {0.5, {1, 21, 14, 14}},
                          {2.2, {20, 21, 3, 9}}, {1.3, {9, 13, 25, 29}}, {9.0, {4, 6, 10, 20}},
                          {0.0, {2, 5, 2, 5}}};
    for (const Case& k : cases) {
        SCOPED_TRACE("sigma " + std::to_string(k.sigma));
        const std::vector<double> w = blur_weights(k.sigma);
        const int radius = static_cast<int>(w.size() / 2);
        const GrayImage blurred = model_blur(x0, k.sigma);
        const BlurRect& rect = k.rect;
        const int top = std::max(1, rect.top - radius);
        const int left = std::max(1, rect.left - radius);
        const int bottom = std::min(21, rect.bottom + radius);
        const int right = std::min(29, rect.right + radius);
        std::vector<std::uint8_t> patch;
        for (int r = top; r <= bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                patch.push_back(x0.at(r, c));
            }
        }
        const int width = rect.right - rect.left + 1;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) *
                                      (rect.bottom - rect.top + 1));
        BlurScratch scratch;
        blur_rect(patch.data(), right - left + 1, 23, 31, rect, w, scratch, out.data(), width);
        for (int r = rect.top; r <= rect.bottom; ++r) {
            for (int c = rect.left; c <= rect.right; ++c) {
                ASSERT_EQ(out[static_cast<std::size_t>(r - rect.top) * width + c - rect.left],
                          blurred.at(r, c))
                    << r << ", " << c;
            }
        }
        // The pixel at the rectangle's corner takes values in turn.
        GrayImage x = x0;
        BlurNear near(w);
        near.place(x, rect.top, rect.left);
        for (int v : {0, 97, 255, static_cast<int>(x0.at(rect.top, rect.left))}) {
            x.at(rect.top, rect.left) = static_cast<std::uint8_t>(v);
            const GrayImage now = model_blur(x, k.sigma);
            std::int64_t squared = 0;
            for (int r = std::max(1, rect.top - radius); r <= std::min(21, rect.top + radius);
                 ++r) {
                for (int c = std::max(1, rect.left - radius); c <= std::min(29, rect.left + radius);
                     ++c) {
                    const int d = reference.at(r, c) - now.at(r, c);
                    squared += d * d;
                }
            }
            EXPECT_EQ(near.squared(x, reference), squared) << "value " << v;
        }
    }
}

TEST(ModelTest, WithoutTheFullModelEveryModeIsAsWritten) {
    Chromosome x{random_picture(6, 7, 5)};
    Chromosome y{random_picture(6, 7, 6)};
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(model_transform(x, mode, 7.0, false).im, transform_chromosome(x, mode).im);
        ModelSettings plain{RunOptions{}, mode, 7.0, 1, 3.0};
        EXPECT_EQ(candidate_error(x, y, plain), image_mse(transform_chromosome(x, mode), y));
    }
    RunOptions full;
    full.full_model = true;
    // Under the full model mode 1 stays the mean and eval_function 0 the squared error.
    EXPECT_EQ(model_transform(x, 1, 7.0, true).im, transform_chromosome(x, 1).im);
    EXPECT_EQ(candidate_error(x, y, ModelSettings{full, 1, 7.0, 0, 3.0}),
              image_mse(transform_chromosome(x, 1), y));
}

// The local search on every kind of error: the error after it is never above the error
// before, and on a random candidate it falls.
TEST(LocalSearchTest, NeverRaisesTheErrorAndLowersItOnARandomCandidate) {
    struct Case {
        int compare_mode;
        int eval_function;
        Restriction restriction;
        int chrom_mode;
        double lambda;
    } cases[] = {
        {0, 1, Restriction::laplacian, 2, 0.3},
        {0, 1, Restriction::total_variation, 2, 40.0},
        {1, 1, Restriction::laplacian, 2, 0.3},
        {2, 1, Restriction::total_variation, 2, 40.0},
        {2, 0, Restriction::laplacian, 2, 0.0},
        {0, 1, Restriction::total_variation, 0, 40.0},
        {1, 1, Restriction::total_variation, 1, 10.0},
    };
    for (const Case& k : cases) {
        Population p;
        p.options.full_model = true;
        p.options.restriction = k.restriction;
        p.options.p_local_search = 1.0;
        p.compare_mode = k.compare_mode;
        p.compare_const = 7.0;
        p.eval_function = k.eval_function;
        p.laplace_lambda = k.lambda;
        p.chrom_mode = k.chrom_mode;
        p.torig.im = random_picture(12, 11, 7);
        p.chrom.push_back(Chromosome{random_picture(12, 11, 8)});
        Random rng(99);
        const ModelSettings model = model_settings(p);
        bool fell = false;
        for (int step = 0; step < 20; ++step) {
            const double before = candidate_error(p.chrom[0], p.torig, model);
            local_search(p, 0, rng);
            const double after = candidate_error(p.chrom[0], p.torig, model);
            EXPECT_LE(after, before) << k.compare_mode << " " << restriction_word(k.restriction);
            fell |= after < before;
        }
        EXPECT_TRUE(fell) << k.compare_mode << " " << restriction_word(k.restriction);
    }
}

// A flat 4 x 4 patch of 90 on a flat ground of 50, the reference 100 on 50, total
// variation with lambda 10. No pixel and no run of a line can move (the pairs inside the
// patch hold them), but the patch and the ground can, as wholes: lifting the patch by a
// and the ground by b changes the error (before the scale) by
// 16a^2 - 320a + 48b^2 + 160(a - b), lowest at a = 5 and, for whole values, b = 2.
TEST(LocalSearchTest, MovesAFlatPatchAsOneToTheOptimum) {
    Population p;
    p.options.full_model = true;
    p.options.restriction = Restriction::total_variation;
    p.options.p_local_search = 1.0;
    p.eval_function = 1;
    p.laplace_lambda = 10.0;
    p.chrom_mode = 2;
    auto patch = [](int inside) {
        GrayImage image(10, 10);
        fill_border(image);
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                const bool in = r >= 3 && r <= 6 && c >= 3 && c <= 6;
                image.at(r, c) = static_cast<std::uint8_t>(in ? inside : 50);
            }
        }
        return image;
    };
    p.torig.im = patch(100);
    p.chrom.push_back(Chromosome{patch(90)});
    const ModelSettings model = model_settings(p);
    Random rng(3);
    double before = candidate_error(p.chrom[0], p.torig, model);
    for (int step = 0; step < 40; ++step) {
        local_search(p, 0, rng);
        const double after = candidate_error(p.chrom[0], p.torig, model);
        EXPECT_LE(after, before);
        before = after;
    }
    GrayImage expected = patch(95);
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (expected.at(r, c) == 50) {
                expected.at(r, c) = 52;
            }
        }
    }
    EXPECT_EQ(p.chrom[0].im, expected);
}

TEST(LocalSearchTest, DrawsOnlyWhenAskedFor) {
    Population p;
    p.pop_size = 3;
    p.p_mut[0] = p.p_mut[1] = 0.0;
    p.torig.im = random_picture(6, 6, 1);
    for (int i = 0; i < 3; ++i) {
        p.chrom.push_back(Chromosome{random_picture(6, 6, 2 + i)});
    }
    // Without the option: one draw per chromosome for each written kind, and no more.
    Random without(5), written(5);
    apply_mutations(p, without);
    for (int k = 0; k < 6; ++k) {
        written.next();
    }
    EXPECT_EQ(p.local_count, 0u);
    EXPECT_EQ(without.next(), written.next());
    p.options.p_local_search = 1.0;
    Random with(5);
    apply_mutations(p, with);
    EXPECT_EQ(p.local_count, 3u);
}

// The first population of each start, for both populations.
template <class P>
class StartTest : public testing::Test {
  protected:
    StartTest() : log_("logfile.txt", nullptr), run_(log_, 4242) {
        cfg_.image_file = "input.pgm";
        cfg_.noise_mode = 1;
        cfg_.noise_variance = 400.0;
        cfg_.chrom_mode = 2;
        write_pgm(cfg_.image_file, pattern_image(9, 10));
    }

    std::vector<GrayImage> first_population(StartKind start, std::uint32_t pop_size) {
        cfg_.options.start = start;
        cfg_.pop_size = pop_size;
        QuietConsole quiet;
        EXPECT_EQ(init_population(cfg_, run_, population_), 0);
        quiet.finish();
        std::vector<GrayImage> pictures(pop_size);
        for (std::uint32_t i = 0; i < pop_size; ++i) {
            copy_picture(i, pictures[i]);
        }
        return pictures;
    }

    void copy_picture(std::size_t i, GrayImage& out) {
        if constexpr (std::is_same_v<P, Population>) {
            out = population_.chrom[i].im;
        } else {
            chromosome_image(population_, i, out);
        }
    }

    ScopedTempDir dir_;
    Log log_;
    RunState run_;
    Config cfg_;
    P population_;
};

using Populations = testing::Types<Population, FastPopulation>;
TYPED_TEST_SUITE(StartTest, Populations);

TYPED_TEST(StartTest, EachStartTakesItsPictures) {
    const std::vector<GrayImage> reference = this->first_population(StartKind::reference, 3);
    GrayImage own = this->population_.torig.im;
    fill_border(own);
    for (const GrayImage& each : reference) {
        EXPECT_EQ(each, own);
    }
    const std::vector<GrayImage> filters = this->first_population(StartKind::filters, 8);
    own = this->population_.torig.im;
    fill_border(own);
    EXPECT_EQ(filters[0], own);
    EXPECT_EQ(filters[1], median3(own));
    for (std::size_t k = 0; k < std::size(kStartSigmas); ++k) {
        EXPECT_EQ(filters[2 + k], model_blur(own, kStartSigmas[k]));
    }
    EXPECT_NE(filters[6], filters[7]) << "the rest are random";
    // A population smaller than the filters takes the first of them.
    const std::vector<GrayImage> two = this->first_population(StartKind::filters, 2);
    own = this->population_.torig.im;
    fill_border(own);
    EXPECT_EQ(two[1], median3(own));
}

}  // namespace
