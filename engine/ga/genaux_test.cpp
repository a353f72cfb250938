// Tests of the chromosome's helpers: the frame, the draws, random chromosomes, copies
// and the neighbour-mean transform.
#include "ga/genaux.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ga/gengrf.h"
#include "test_support.h"

namespace {

// Advances a copy of `rng` by n draws; used to check how many numbers an operation took.
Random advanced(Random rng, int n) {
    for (int i = 0; i < n; ++i) {
        rng.next();
    }
    return rng;
}

// The smallest picture with an interior: one pixel, which must keep the 0 it was created with.
TEST(FillBorderTest, ThreeByThreeLeavesOnlyTheCentre) {
    GrayImage im = create_image(3, 3);
    fill_border(im);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(get_pixel(im, r, c), (r == 1 && c == 1) ? 0 : 255) << r << "," << c;
        }
    }
}

TEST(DrawsTest, TheGeneratorIsTheMersenneTwisterTopFifteenBits) {
    // Shifting a 32-bit output right by 17 leaves 15 bits, 0 to 32767. The long run crosses many
    // refills of the twister's 624-word state.
    for (std::uint32_t seed : {0u, 1u, 5489u, 1765432109u}) {
        Random rng(seed);
        std::mt19937 reference(seed);
        for (int k = 0; k < 100000; ++k) {
            ASSERT_EQ(rng.next(), static_cast<int>(reference() >> 17)) << seed << " at " << k;
        }
    }
    // take and take_until hand out the same numbers as next(), across block ends.
    Random blocks(42), single(42);
    std::size_t seen = 0;
    // The draws may arrive in several pieces, so seen adds up their counts and the total is
    // checked afterwards.
    blocks.take(1000, [&](const std::uint16_t* draws, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k, ++seen) {
            ASSERT_EQ(draws[k], single.next());
        }
    });
    EXPECT_EQ(seen, 1000u);
    // 768 of the 32768 possible draws reach 32000, about one in 43, so these stretches of up to
    // 700 nearly always end early and at varying positions.
    for (int round = 0; round < 200; ++round) {
        bool reached = false;
        const std::size_t taken = blocks.take_until(700, 32000, reached);
        // Stays below the limit if nothing is taken, so reached would then have to be false.
        int last = -1;
        for (std::size_t k = 0; k < taken; ++k) {
            last = single.next();
            // Only the final draw of a stretch may be 32000 or more; an earlier one should have
            // ended it.
            ASSERT_TRUE(k + 1 == taken || last < 32000);
        }
        EXPECT_EQ(reached, last >= 32000);
        // Together with the check above, this means a stretch shorter than 700 must have ended on
        // a draw that reached the limit.
        EXPECT_EQ(reached, taken < 700 || last >= 32000);
    }
    // Equal next draws show that the block calls consumed exactly what they handed out, with
    // nothing skipped or repeated.
    EXPECT_EQ(blocks.next(), single.next());

    Random reseeded(3);
    // One draw is used first, so that seed() has to discard a sequence already under way.
    reseeded.next();
    reseeded.seed(5489u);
    EXPECT_EQ(reseeded.next(), static_cast<int>(std::mt19937(5489u)() >> 17));
}

TEST(DrawsTest, RangesHoldOverManyDraws) {
    Random rng(12345);
    std::set<int> mono;
    std::set<int> gray;
    for (int i = 0; i < 200000; ++i) {
        double below = rand_below_one(rng);
        EXPECT_GE(below, 0.0);
        EXPECT_LT(below, 1.0);
        double above = rand_above_zero(rng);
        EXPECT_GT(above, 0.0);
        EXPECT_LE(above, 1.0);
        // With n = 0 even the largest draw gives 0.
        EXPECT_EQ(rand_index(rng, 0), 0);
        mono.insert(rand_pixel(rng, 0));
        gray.insert(rand_pixel(rng, 1));
    }
    EXPECT_EQ(mono, (std::set<int>{0, 255}));
    EXPECT_EQ(gray.size(), 255u);  // every value 0..254
    // 255 distinct values with none below 0 and a largest of 254 leave no gap; draw % 255 cannot
    // give 255.
    EXPECT_EQ(*gray.rbegin(), 254);
}

TEST(DrawsTest, IndexReachesNOnlyOnTheLargestDraw) {
    Random rng(7);
    int seen_top = 0;
    for (int i = 0; i < 400000; ++i) {
        // Drawing from a copy shows the coming number while rng itself stays where it is for
        // rand_index.
        Random peek = rng;
        const bool top = peek.next() == Random::kMax;
        const int index = rand_index(rng, 5);
        // 32767 / 32767.0 * 5 is exactly 5, while 32766 gives about 4.9998, which truncates to 4.
        EXPECT_EQ(index == 5, top);
        EXPECT_GE(index, 0);
        seen_top += top;
    }
    // The top draw comes about once in 32768, so some 12 are expected here; without one, the index
    // 5 would never have been tested.
    EXPECT_GT(seen_top, 0);
}

TEST(DrawsTest, AboveZeroIsOneOnlyForTheDrawZero) {
    Random rng(99);
    for (int i = 0; i < 200000; ++i) {
        Random peek = rng;
        const bool zero = peek.next() == 0;
        // Exact comparison works because draw / 32768 is exact in a double: the draw 1 already
        // gives 1 - 1/32768, which is below 1.0.
        EXPECT_EQ(rand_above_zero(rng) == 1.0, zero);
    }
}

TEST(ClampPixelTest, WrapsToTheLowByteThenThresholdsOutsideGrayMode) {
    // 300 wraps to 300 - 256 = 44, which mode 2 keeps and mode 1 turns into 0 because 44 is not
    // above 128. -1 wraps to 255. 128 and 129 sit on either side of the threshold, and mode 3
    // thresholds like 0 and 1.
    struct Case {
        int value, mode, expected;
    } cases[] = {
        {300, 2, 44}, {300, 1, 0},  {128, 0, 0},   {129, 0, 255}, {128, 2, 128},
        {-1, 0, 255}, {-1, 2, 255}, {256, 2, 0},   {256, 1, 0},   {200, 1, 255},
        {77, 2, 77},  {0, 0, 0},    {255, 3, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_pixel(c.value, c.mode), c.expected) << c.value << " mode " << c.mode;
    }
}

TEST(RandomChromosomeTest, FrameIsWhiteAndInteriorFollowsTheMode) {
    Chromosome orig;
    orig.im = create_image(7, 9);
    for (int mode : {0, 1, 2}) {
        Random rng(2024 + mode);
        // Five interior rows times columns 0 to 7 make 40 draws; column 0 counts although the
        // frame hides it.
        Random expected_after = advanced(rng, (7 - 2) * (9 - 1));
        Chromosome chrom = random_chromosome(orig, mode, rng);
        // The count is checked through the next number: one draw too many or too few would leave
        // the two generators at different places.
        EXPECT_EQ(rng.next(), expected_after.next()) << "draw count, mode " << mode;
        EXPECT_EQ(chrom.fitness, 0.0);
        for (int r = 0; r < 7; ++r) {
            for (int c = 0; c < 9; ++c) {
                int v = get_pixel(chrom.im, r, c);
                if (r == 0 || c == 0 || r == 6 || c == 8) {
                    EXPECT_EQ(v, 255);
                } else if (mode == 0) {
                    EXPECT_TRUE(v == 0 || v == 255) << v;
                } else {
                    // Outside mode 0 a drawn pixel is at most 254, so a 255 here could only be
                    // frame written too far in.
                    EXPECT_LE(v, 254);
                }
            }
        }
    }
}

TEST(RandomChromosomeTest, SameSeedSamePicture) {
    Chromosome orig;
    orig.im = create_image(6, 5);
    // Two separate generators, since a shared one would have moved on before the second picture.
    Random a(5), b(5);
    EXPECT_EQ(random_chromosome(orig, 2, a).im, random_chromosome(orig, 2, b).im);
}

TEST(ChromosomeTest, CopyKeepsImageAndFitnessButNotTheWeight) {
    Chromosome c;
    c.im = pattern_image(4, 6);
    c.fitness = 0.25;
    c.weight_sum = 9.0;
    Chromosome copy = copy_chromosome(c);
    EXPECT_EQ(copy.im, c.im);
    EXPECT_EQ(copy.fitness, 0.25);
    // The copy starts from the default weight of 0.0; the 9.0 set above must not come along.
    EXPECT_EQ(copy.weight_sum, 0.0);
    EXPECT_EQ(chromosome_bytes(c), 4 * 6 + 52);
}

TEST(TransformTest, NeighbourMeanDividesEachValueBeforeAdding) {
    // The row of five 4s is the one that tells the two orders apart: dividing first gives 0,
    // whereas 20 / 5 would give 4. The other rows come out the same either way, for example 54 / 5
    // = 10 in the first.
    struct Case {
        int centre, up, left, down, right, expected;
    } cases[] = {
        {10, 10, 10, 10, 14, 10},       {0, 0, 0, 0, 9, 1}, {4, 4, 4, 4, 4, 0},
        {255, 255, 255, 255, 255, 255}, {9, 0, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        Chromosome src;
        src.im = create_image(3, 3);
        set_pixel(src.im, 1, 1, k.centre);
        // In a 3x3 picture the four neighbours are all on the edge, so this also shows that the
        // mean reads the source's edge pixels, not the 255 of the new frame.
        set_pixel(src.im, 0, 1, k.up);
        set_pixel(src.im, 1, 0, k.left);
        set_pixel(src.im, 2, 1, k.down);
        set_pixel(src.im, 1, 2, k.right);
        Chromosome out = transform_chromosome(src, 1);
        EXPECT_EQ(get_pixel(out.im, 1, 1), k.expected);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (r != 1 || c != 1) {
                    EXPECT_EQ(get_pixel(out.im, r, c), 255);
                }
            }
        }
    }
}

TEST(TransformTest, ReadsOnlyTheSourceAndEveryNonzeroModeIsTheSame) {
    Chromosome src;
    src.im = pattern_image(5, 6);
    // A separate copy, serving both as proof that the source is untouched and as the input for the
    // expected values.
    const GrayImage before = src.im;
    Chromosome one = transform_chromosome(src, 1);
    EXPECT_EQ(src.im, before);
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) {
            // Every term comes from the untouched picture. A transform working in place would take
            // its upper and left neighbours already averaged and fail here.
            int expected = before.at(r, c) / 5 + before.at(r - 1, c) / 5 + before.at(r, c - 1) / 5 +
                           before.at(r + 1, c) / 5 + before.at(r, c + 1) / 5;
            EXPECT_EQ(get_pixel(one.im, r, c), expected) << r << "," << c;
        }
    }
    EXPECT_EQ(transform_chromosome(src, 2).im, one.im);
    // A negative mode too: just 0 is special.
    EXPECT_EQ(transform_chromosome(src, -4).im, one.im);
    EXPECT_EQ(transform_chromosome(src, 0).im, before);  // border included, no frame
}

TEST(TransformTest, PicturesUnderThreeLinesComeOutWhite) {
    // With two rows or columns the interior loops run from 1 to 0, so not at all, and the frame
    // alone covers every pixel. In 1x1 all its writes land on the same one.
    for (auto [rows, cols] : {std::pair{2, 5}, std::pair{5, 2}, std::pair{1, 1}}) {
        Chromosome src;
        src.im = pattern_image(rows, cols);
        Chromosome out = transform_chromosome(src, 1);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                EXPECT_EQ(get_pixel(out.im, r, c), 255);
            }
        }
    }
}

}  // namespace
