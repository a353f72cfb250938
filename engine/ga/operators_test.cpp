// Fitness, crossover and mutation on small populations whose pixels can be checked by
// hand.
#include <gtest/gtest.h>

#include <cmath>

#include "ga/genaux.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "test_support.h"

namespace {

// The frame has its own value, white by default, so a test can tell pixels an operator changed
// from a frame it must leave alone.
GrayImage filled(int rows, int cols, int interior, int frame = 255) {
    GrayImage im = create_image(rows, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            bool border = r == 0 || c == 0 || r == rows - 1 || c == cols - 1;
            set_pixel(im, r, c, border ? frame : interior);
        }
    }
    return im;
}

Population population_of(std::vector<GrayImage> images) {
    Population p;
    // The apply functions loop up to pop_size and index chrom with it, so the two must agree.
    p.pop_size = static_cast<std::uint32_t>(images.size());
    for (GrayImage& im : images) {
        p.chrom.push_back(Chromosome{std::move(im)});
    }
    // Iteration 1 of 1000 gives the blend weight d = (1 - 0.001) / 2 = 0.4995, and mode 2 is the
    // gray one. Tests of the apply functions set the probabilities themselves.
    p.iteration = 1;
    p.max_iter = 1000;
    p.chrom_mode = 2;
    return p;
}

int count_equal(const GrayImage& im, int value) {
    return static_cast<int>(std::count(im.band(0), im.band(0) + im.band_size(), value));
}

int count_interior(const GrayImage& im, int value) {
    int n = 0;
    for (int r = 1; r < im.rows() - 1; ++r) {
        for (int c = 1; c < im.cols() - 1; ++c) {
            n += im.at(r, c) == value;
        }
    }
    return n;
}

// The sum of squares is divided by (rows * cols) squared, not by the number of pixels: in 10 x 10,
// one pixel 1 off gives 1 / 10000. The corner 10 off gives 100 / 10000, which also shows that the
// border counts.
TEST(ImageMseTest, SumOfSquaresOverTheSizeSquared) {
    Chromosome ref{filled(10, 10, 50, 50)};
    struct Case {
        int row, col, value;
        double expected;
    } cases[] = {
        {4, 4, 50, 0.0},
        {4, 4, 51, 0.0001},
        {4, 4, 49, 0.0001},
        {0, 0, 60, 0.01},
    };
    for (const Case& k : cases) {
        Chromosome trans{filled(10, 10, 50, 50)};
        set_pixel(trans.im, k.row, k.col, k.value);
        EXPECT_DOUBLE_EQ(image_mse(trans, ref), k.expected) << k.value;
    }
    Chromosome all_off{filled(10, 10, 60, 60)};
    EXPECT_DOUBLE_EQ(image_mse(all_off, ref), 0.01 * 100);  // 100 pixels, each 10 off
    Chromosome hundred{filled(100, 100, 10, 10)};
    Chromosome zero{filled(100, 100, 0, 0)};
    EXPECT_DOUBLE_EQ(image_mse(hundred, zero), 0.01);
}

TEST(ImageMseDeathTest, DifferentSizesAreAProgrammingError) {
    Chromosome a{create_image(4, 5)};
    Chromosome b{create_image(5, 4)};
    EXPECT_DEATH(image_mse(a, b), "colso==colst && rowso==rowst");
}

TEST(CrossoverTest, ExchangeKindsSwapOneInteriorLine) {
    for (int kind : {0, 1}) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            Population p = population_of({filled(6, 8, 10), filled(6, 8, 200)});
            Random rng(seed);
            cross_chromosomes(p, kind, 0, 1, rng);
            // A row has 6 interior pixels, a column 4.
            const int moved = count_equal(p.chrom[0].im, 200);
            EXPECT_TRUE(moved == 6 || moved == 4) << moved;
            EXPECT_EQ(count_equal(p.chrom[1].im, 10), moved);
            EXPECT_EQ(count_equal(p.chrom[0].im, 255), 2 * 6 + 2 * 8 - 4) << "frame kept";
        }
    }
}

// apply_crossovers draws the partner from the whole population, so a chromosome can meet itself.
// With kind 0 both lines are then the same pixels, and each is written back with the value just
// read.
TEST(CrossoverTest, UniformExchangeWithItselfChangesNothing) {
    Population p = population_of({pattern_image(7, 9)});
    const GrayImage before = p.chrom[0].im;
    Random rng(3);
    for (int n = 0; n < 50; ++n) {
        cross_chromosomes(p, 0, 0, 0, rng);
    }
    EXPECT_EQ(p.chrom[0].im, before);
}

// The two lines of the one image are parallel, so they change places, or coincide and change
// nothing. Both pixels are read before either is written; otherwise a value would be lost and the
// sorted lists would differ.
TEST(CrossoverTest, RandomExchangeWithItselfSwapsTwoLines) {
    Population p = population_of({pattern_image(7, 9)});
    const GrayImage before = p.chrom[0].im;
    Random rng(11);
    cross_chromosomes(p, 1, 0, 0, rng);
    // The same values, perhaps in another place.
    std::vector<int> a(before.band(0), before.band(0) + before.band_size());
    std::vector<int> b(p.chrom[0].im.band(0), p.chrom[0].im.band(0) + before.band_size());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

TEST(CrossoverTest, BlendWeightFollowsTheIteration) {
    // Uniform interiors make the drawn lines irrelevant: x1 = x2 = the interior value.
    struct Case {
        std::uint32_t t, t_max;
        int value, mode, expected;
    } cases[] = {
        {9, 100, 31, 2, 30},  // d x1 + e x1 falls just below x1
        {1, 1000, 100, 2, 100}, {2000, 4000, 120, 2, 120},
        {1, 1000, 200, 0, 255},  // black and white: above 128 is white
        {1, 1000, 128, 1, 0},
    };
    for (const Case& k : cases) {
        Population p = population_of({filled(5, 5, k.value), filled(5, 5, 7)});
        p.iteration = k.t;
        p.max_iter = k.t_max;
        p.chrom_mode = k.mode;
        Random rng(5);
        cross_chromosomes(p, 2, 0, 1, rng);
        // One line of the 3 x 3 interior is blended, 3 pixels. When the blend gives the old value
        // back, the other 6 match too and the count is 9. The partner holds 7 elsewhere, so its
        // count stays 3.
        EXPECT_EQ(count_interior(p.chrom[0].im, k.expected), k.value == k.expected ? 9 : 3)
            << k.t << "/" << k.t_max << " " << k.value;
        // The partner's line r1 is overwritten with the blend of the first's lines.
        EXPECT_EQ(count_interior(p.chrom[1].im, k.expected), 3) << k.t << "/" << k.t_max;
    }
}

TEST(CrossoverTest, BlendOfTwoDifferentLinesUsesBothWeights) {
    // Interior rows 1..3 of the first image hold 0, 100, 200; a row crossover blends
    // rows r1 and r2 of it with d = 0.4995 and e = 0.5005 (t = 1 of 1000).
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        GrayImage first = create_image(5, 5);
        for (int r = 1; r <= 3; ++r) {
            for (int c = 0; c < 5; ++c) {
                set_pixel(first, r, c, (r - 1) * 100);
            }
        }
        fill_border(first);
        Population p = population_of({first, filled(5, 5, 7)});
        // Replays the draws of cross_chromosomes from the same seed and in its order: the
        // orientation, then r1, then r2. A draw added or moved there has to be mirrored here.
        Random peek(seed);
        if (peek.next() % 2 != 0) {
            continue;  // a column crossover; the rows case is what this checks
        }
        const int r1 = rand_index(peek, 3) + 1;
        const int r2 = rand_index(peek, 3) + 1;
        Random rng(seed);
        cross_chromosomes(p, 3, 0, 1, rng);
        const double d = 0.4995, e = 0.5005;
        const int x1 = r1 == 4 ? 255 : (r1 - 1) * 100;
        const int x2 = r2 == 4 ? 255 : (r2 - 1) * 100;
        // For r1 = 2 and r2 = 3, x1 = 100 and x2 = 200: the first image gets 49.95 + 100.1 =
        // 150.05, cut to 150, and the partner 99.9 + 50.05 = 149.95, cut to 149.
        EXPECT_EQ(get_pixel(p.chrom[0].im, r1, 2), static_cast<int>(d * x1 + e * x2) & 255);
        EXPECT_EQ(get_pixel(p.chrom[1].im, r1, 2), static_cast<int>(d * x2 + e * x1) & 255);
        EXPECT_EQ(get_pixel(p.chrom[0].im, r1, 0), 255) << "first column untouched";
    }
}

// A hit needs the drawn number to be less than the probability, so 0.0 gives no hits and 1.5 gives
// a hit each time. Each kind passes over the 8 chromosomes on its own, hence up to 8 per counter.
TEST(CrossoverTest, ProbabilitiesDecideAndCountersCount) {
    struct Case {
        double p;
        int expected_count;  // of 8 chromosomes, or -1 for "some but not all"
    } cases[] = {{0.0, 0}, {1.5, 8}, {0.5, -1}};
    for (const Case& k : cases) {
        std::vector<GrayImage> images(8, filled(5, 5, 40));
        Population p = population_of(images);
        for (double& prob : p.p_cross) {
            prob = k.p;
        }
        Random rng(77);
        apply_crossovers(p, rng);
        for (int kind = 0; kind < 4; ++kind) {
            if (k.expected_count >= 0) {
                EXPECT_EQ(p.cross_count[kind], static_cast<std::uint64_t>(k.expected_count)) << k.p;
            } else {
                EXPECT_GT(p.cross_count[kind], 0u);
                EXPECT_LT(p.cross_count[kind], 8u);
            }
        }
    }
}

TEST(CrossoverTest, ProbabilityOneMissesOnlyForTheDrawZero) {
    Population p = population_of({filled(5, 5, 40)});
    p.p_cross[0] = 1.0;
    p.p_cross[1] = p.p_cross[2] = p.p_cross[3] = 0.0;
    int misses = 0;
    Random rng(4);
    for (int n = 0; n < 100000; ++n) {
        // With one chromosome the first draw of the call decides kind 0, so a copy of the
        // generator foretells it. The copy is made anew each time because a crossover takes more
        // draws than a miss.
        Random peek = rng;
        const bool zero = peek.next() == 0;
        const std::uint64_t before = p.cross_count[0];
        apply_crossovers(p, rng);
        EXPECT_EQ(p.cross_count[0] == before, zero);
        misses += zero;
    }
    EXPECT_GT(misses, 0);
}

// In 3 x 3 the centre is the pixel that gets drawn. The mean of its neighbours is truncated in
// modes 1 and 2 (1023 / 8 = 127.875 gives 127), while mode 0 compares it untruncated, so 1025 / 8
// = 128.125 is already white.
TEST(MutationTest, UniformKindTakesTheNeighbourMean) {
    struct Case {
        int neighbour_sum_each;  // every neighbour's value
        int extra;               // added to one neighbour
        int mode, expected;
    } cases[] = {
        {255, 0, 0, 255}, {128, 0, 0, 0},    // sum 1024: not above 128.0
        {128, 1, 0, 255},                    // sum 1025
        {127, 7, 1, 127}, {127, 7, 2, 127},  // sum 1023: 127 in the gray modes
        {0, 0, 2, 0},
    };
    for (const Case& k : cases) {
        GrayImage im = create_image(3, 3);
        std::fill(im.band(0), im.band(0) + 9, k.neighbour_sum_each);
        set_pixel(im, 0, 0, k.neighbour_sum_each + k.extra);
        set_pixel(im, 1, 1, 77);  // the centre's own value plays no part
        Population p = population_of({im});
        p.chrom_mode = k.mode;
        Random rng(1);
        mutate_chromosome(p, 0, 0, rng);
        EXPECT_EQ(get_pixel(p.chrom[0].im, 1, 1), k.expected)
            << k.neighbour_sum_each << "+" << k.extra << " mode " << k.mode;
    }
}

TEST(MutationTest, NonUniformKindReplaysItsFourDraws) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        Population p = population_of({pattern_image(9, 9)});
        p.iteration = 300;
        p.max_iter = 1000;
        p.mut_exponent = 0.5;
        Random peek(seed);
        const int r = rand_index(peek, 6) + 1;
        const int c = rand_index(peek, 6) + 1;
        const int direction = static_cast<int>(peek.next() / 32767.0 * 255);
        const double u = peek.next() / 32767.0;
        const int old = get_pixel(p.chrom[0].im, r, c);
        // Upward the room is 256 - old, so a full step would reach 256 and needs the cap; downward
        // it is old, which ends at 0. With old = 100 and u = 0.5, the upward step is 156 * (1 -
        // 0.5^0.837), about 68.6, cut to 68.
        const int room = direction > 128 ? 256 - old : old;
        const int step = static_cast<int>(room * (1 - std::pow(u, std::pow(0.7, 0.5))));
        const int expected = direction > 128 ? std::min(old + step, 255) : old - step;

        Random rng(seed);
        mutate_chromosome(p, 0, 1, rng);
        EXPECT_EQ(get_pixel(p.chrom[0].im, r, c), expected) << seed;
        EXPECT_EQ(rng.next(), peek.next()) << "exactly four draws";
    }
}

TEST(MutationTest, ThreeByThreeAlwaysHitsTheCentreAndMonochromeStaysMonochrome) {
    Population p = population_of({filled(3, 3, 0)});
    p.chrom_mode = 0;
    Random rng(9);
    for (int n = 0; n < 500; ++n) {
        // The kinds alternate: the first has its own threshold, the second relies on clamp_pixel
        // to return to black or white. The count below also fails if one of the 8 frame pixels
        // changes.
        mutate_chromosome(p, 0, n % 2, rng);
        const int centre = get_pixel(p.chrom[0].im, 1, 1);
        EXPECT_TRUE(centre == 0 || centre == 255);
        EXPECT_EQ(count_equal(p.chrom[0].im, 255), 8 + (centre == 255));
    }
}

TEST(MutationTest, ProbabilitiesDecideAndCountersCount) {
    std::vector<GrayImage> images(10, filled(4, 4, 40));
    Population p = population_of(images);
    p.p_mut[0] = 0.0;
    p.p_mut[1] = 2.0;
    Random rng(8);
    apply_mutations(p, rng);
    EXPECT_EQ(p.mut_count[0], 0u);
    EXPECT_EQ(p.mut_count[1], 10u);
}

TEST(RunFractionTest, BothCountsAreRoundedToSinglePrecisionFirst) {
    EXPECT_EQ(run_fraction(1, 4), 0.25);
    // 16777219 is not a float: it rounds to 16777220, which halves 1 - t/T here.
    EXPECT_EQ(run_fraction(16777218, 16777219), 16777218.0 / 16777220.0);
    // Both round up to 4294967296, so the fraction is exactly 1 at the iteration limit and the
    // blend weight d becomes 0 there.
    EXPECT_EQ(run_fraction(4294967295u, 4294967295u), 1.0);
}

TEST(NonuniformDeltaTest, StaysWithinTheRoomAndShrinksLateInTheRun) {
    Random rng(21);
    long early = 0, late = 0;
    for (int n = 0; n < 20000; ++n) {
        int a = nonuniform_delta(rng, 1, 1000, 200, 0.5);
        int b = nonuniform_delta(rng, 990, 1000, 200, 0.5);
        ASSERT_TRUE(a >= 0 && a <= 200 && b >= 0 && b <= 200);
        early += a;
        late += b;
    }
    // u is raised to a power a near 1 at iteration 1 and sqrt(0.01) = 0.1 at iteration 990. For
    // evenly spread u the mean step is 200 a / (1 + a), about 100 early and 18 late, so a factor
    // of 3 leaves room for chance.
    EXPECT_GT(early, 3 * late);
    // Exponent 0: trunc(y (1 - u)) whatever the iteration.
    Random peek = rng;
    const double u = peek.next() / 32767.0;
    EXPECT_EQ(nonuniform_delta(rng, 999, 1000, 100, 0.0), static_cast<int>(100 * (1 - u)));
    // Converting not-a-number to int has no defined result in C++, so the 0 expected here cannot
    // be left to the conversion.
    EXPECT_EQ(nonuniform_delta(rng, 1, 1000, 100, std::nan("")), 0);
}

}  // namespace
