// The shared-picture population against the plain one: seeded runs side by side,
// compared after every evaluation pass, pixel for pixel and bit for bit.
#include "ga/fast_population.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "test_support.h"

namespace {

// A constant time for both runs, so that nothing they read from the clock can differ between the
// two sides or from one test run to the next.
std::time_t fixed_clock() {
    return 5000;
}

// The rows of kSettings fill this by position and most of them stop early, leaving the later
// fields at their defaults. The order of the fields is therefore part of the table: a new field
// belongs at the end with a default that keeps the existing rows as they are.
struct Setting {
    const char* name;
    int rows, cols;
    std::uint32_t pop_size;
    int chrom_mode, compare_mode, distortion_mode, noise_mode;
    // Noise is added only when noise_mode is nonzero and this is above 0, so a row that sets just
    // one of the two compares against the reference without noise.
    double noise_variance;
    // Values above 1 are meant. A draw d passes when 1 - d / 32768 is below the probability: with
    // 1.5 even d = 0 passes, as 1 is below 1.5, while with 1.0 that one draw fails and each draw
    // from 1 up passes.
    double p_cross[4];
    double p_mut[2];
    std::uint32_t max_iter;  // also the number of passes, unless the tolerance stops first
    // The default lies below zero, where a sum of squared differences cannot go; a row that should
    // end on an exact match sets 0.0 instead.
    double tolerated_error = -1.0;
    bool white = false;  // a white input: candidates can match it exactly
    double mut_exponent = 0.5;
    // The full model's error (eval_function 1) with this restriction and lambda.
    bool full_model = false;
    Restriction restriction = Restriction::laplacian;
    // Reaches the parameters only when full_model is set, and then through laplace_lambda for both
    // restrictions, total_variation included.
    double lambda = 0.0;
    // Copied into the options whether or not full_model is set, so the local search is also
    // compared under the plain error.
    double p_local_search = 0.0;  // --busqueda-local
    double compare_const = 7.0;   // the blur's a, under the full model with compare_mode 2
};

const double kDefaultCross[4] = {0.05, 0.05, 0.02, 0.02};

// Every chrom_mode, compare_mode, distortion and noise setting; populations of 1, 2, 3
// and 60; 3 x 3, non-square both ways, pictures over several tiles of 64 x 64 pixels;
// probabilities near 1, so that partners coincide and a chromosome
// changes many times in a generation; a white picture reached exactly with tolerance 0,
// and one the run goes on past, selecting among infinite weights.
// clang-format off
const Setting kSettings[] = {
    // name                      rows cols pop chrom compare distortion noise variance  p_cross                  p_mut       passes  tolerance white exponent
    {"defaults",                  16,  16, 60,  0,   0,      0,         1,    0.1,  {0.05, 0.05, 0.02, 0.02}, {0.007, 0.007}, 25},
    {"defaults_compare_mean",     16,  16, 60,  0,   1,      0,         1,    0.1,  {0.05, 0.05, 0.02, 0.02}, {0.007, 0.007}, 25},
    {"gray_start_mean_reference", 18,  13, 20,  1,   1,      1,         0,    0.0,  {0.3, 0.3, 0.3, 0.3},     {0.3, 0.3},     30},
    {"gray_blur_loud_noise",      13,  21, 12,  2,   2,      2,         1,   25.0,  {0.3, 0.3, 0.4, 0.4},     {0.5, 0.5},     30},
    {"population_of_one",         10,  10,  1,  2,   1,      0,         1,    4.0,  {1.5, 1.5, 1.5, 1.5},     {1.5, 1.5},     30},
    {"population_of_two",          9,   7,  2,  2,   0,      1,         1,    1.0,  {0.95, 0.95, 0.95, 0.95}, {0.95, 0.95},   30},
    {"population_of_three",        7,   9,  3,  1,   1,      0,         0,    0.0,  {0.95, 0.95, 0.95, 0.95}, {0.95, 0.95},   30},
    {"three_by_three",             3,   3,  5,  2,   1,      1,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     30},
    {"flat_wide",                  5,  41,  6,  2,   1,      0,         0,    0.0,  {0.6, 0.6, 0.6, 0.6},     {0.6, 0.6},     20},
    {"tall_narrow",               41,   5,  6,  0,   2,      0,         0,    0.0,  {0.6, 0.6, 0.6, 0.6},     {0.6, 0.6},     20},
    {"many_tiles",                70, 133,  8,  2,   1,      1,         1,    2.0,  {0.5, 0.5, 0.5, 0.5},     {0.8, 0.8},     20},
    {"five_tiles_across",          9, 300,  4,  2,   0,      0,         0,    0.0,  {0.7, 0.7, 0.7, 0.7},     {0.8, 0.8},     12},
    {"five_tiles_down_mean",     260,   7,  4,  1,   1,      0,         0,    0.0,  {0.7, 0.7, 0.7, 0.7},     {0.8, 0.8},     12},
    {"steep_mutation_certain_and_no_crossing",
                                  12,  12, 10,  2,   0,      0,         0,    0.0,  {1.0, 0.0, 0.2, 1.0},     {0.9, 1.0},      8, -1.0, false, 3.0},
    {"white_reached_exactly",      3,   3,  4,  0,   0,      0,         0,    0.0,  {0.5, 0.5, 0.5, 0.5},     {0.5, 0.5},     40,  0.0, true},
    {"white_reached_with_mean",    4,   4,  6,  0,   1,      0,         0,    0.0,  {0.5, 0.5, 0.5, 0.5},     {0.5, 0.5},     40,  0.0, true},
    {"white_run_on_past_zero",     3,   3,  6,  0,   0,      0,         0,    0.0,  {0.5, 0.5, 0.5, 0.5},     {0.5, 0.5},     40, -1.0, true},
    {"laplacian_gray",            16,  19, 12,  2,   0,      0,         1,   30.0,  {0.4, 0.4, 0.4, 0.4},     {0.6, 0.6},     25, -1.0, false, 0.5, true, Restriction::laplacian, 0.37},
    {"laplacian_mean_tiles",      70, 133,  6,  2,   1,      1,         1,   30.0,  {0.5, 0.5, 0.5, 0.5},     {0.8, 0.8},     12, -1.0, false, 0.5, true, Restriction::laplacian, 2.5},
    {"total_variation_gray",      13,  21, 12,  2,   0,      1,         1,   25.0,  {0.4, 0.4, 0.4, 0.4},     {0.6, 0.6},     25, -1.0, false, 0.5, true, Restriction::total_variation, 30.0},
    {"total_variation_mean_bw",    9,   7,  5,  0,   1,      0,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     30, -1.0, false, 0.5, true, Restriction::total_variation, 3.0},
    {"total_variation_3x3",        3,   3,  4,  2,   0,      0,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     30, -1.0, false, 0.5, true, Restriction::total_variation, 7.0},
    {"local_search_total_variation", 23, 70, 6, 2,   0,      0,         1,   25.0,  {0.1, 0.1, 0.1, 0.1},     {0.2, 0.2},     15, -1.0, false, 0.5, true, Restriction::total_variation, 30.0, 1.0},
    {"local_search_tv_tiles",     70, 133,  3,  2,   0,      1,         1,   25.0,  {0.3, 0.3, 0.3, 0.3},     {0.3, 0.3},      8, -1.0, false, 0.5, true, Restriction::total_variation, 20.0, 0.7},
    {"local_search_laplacian_mean", 16, 19, 5,  2,   1,      0,         1,   30.0,  {0.4, 0.4, 0.4, 0.4},     {0.6, 0.6},     12, -1.0, false, 0.5, true, Restriction::laplacian, 0.4, 0.8},
    {"local_search_written_bw",    9,   7,  5,  0,   1,      0,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     20, -1.0, false, 0.5, false, Restriction::laplacian, 0.0, 0.9},
    {"local_search_plain_error",  12,  12,  4,  2,   0,      0,         1,    9.0,  {0.5, 0.5, 0.5, 0.5},     {0.5, 0.5},     20, -1.0, false, 0.5, false, Restriction::laplacian, 0.0, 1.0},
    {"blur_laplacian",            16,  19,  8,  2,   2,      2,         1,   25.0,  {0.4, 0.4, 0.4, 0.4},     {0.6, 0.6},     20, -1.0, false, 0.5, true, Restriction::laplacian, 0.4},
    {"blur_total_variation_tiles", 70, 133,  4,  2,   2,      1,         1,   25.0,  {0.5, 0.5, 0.5, 0.5},     {0.8, 0.8},     10, -1.0, false, 0.5, true, Restriction::total_variation, 20.0, 0.0, 3.5},
    {"blur_wider_than_picture",   13,  21,  5,  2,   2,      2,         1,   25.0,  {0.3, 0.3, 0.3, 0.3},     {0.5, 0.5},     12, -1.0, false, 0.5, true, Restriction::total_variation, 10.0, 0.0, 80.0},
    {"blur_local_search_tv",      15,  22,  4,  2,   2,      0,         1,   25.0,  {0.2, 0.2, 0.2, 0.2},     {0.3, 0.3},      6, -1.0, false, 0.5, true, Restriction::total_variation, 15.0, 0.8},
    {"blur_local_search_laplacian", 12, 9,  3,  2,   2,      1,         1,   25.0,  {0.3, 0.3, 0.3, 0.3},     {0.4, 0.4},      6, -1.0, false, 0.5, true, Restriction::laplacian, 0.5, 1.0, 12.0},
    {"blur_bw_without_lambda",     9,   7,  5,  0,   2,      0,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     20, -1.0, false, 0.5, true, Restriction::laplacian, 0.0, 0.5},
    {"blur_of_nothing",           10,  10,  4,  2,   2,      0,         1,    4.0,  {0.6, 0.6, 0.6, 0.6},     {0.6, 0.6},     20, -1.0, false, 0.5, true, Restriction::laplacian, 0.3, 0.5, 0.0},
    {"blur_3x3",                   3,   3,  4,  2,   2,      0,         1,    9.0,  {0.9, 0.9, 0.9, 0.9},     {0.9, 0.9},     30, -1.0, false, 0.5, true, Restriction::total_variation, 7.0, 1.0},
};
// clang-format on

void PrintTo(const Setting& s, std::ostream* out) {
    *out << s.name;
}

// Carries over only what Parameters holds. The full model switch, the restriction and the local
// search probability live in the options, which SideBySide sets itself.
Parameters parameters_of(const Setting& s) {
    Parameters p;
    p.pop_size = s.pop_size;
    p.max_iter = s.max_iter;
    p.tolerated_error = s.tolerated_error;
    p.chrom_mode = s.chrom_mode;
    p.compare_mode = s.compare_mode;
    p.distortion_mode = s.distortion_mode;
    p.noise_mode = s.noise_mode;
    p.noise_variance = s.noise_variance;
    // The size comes from the destination, so the arrays of Setting must keep the length and
    // element type of those in Parameters; a shorter one here would be read past its end.
    std::memcpy(p.p_cross, s.p_cross, sizeof p.p_cross);
    std::memcpy(p.p_mut, s.p_mut, sizeof p.p_mut);
    p.mut_exponent = s.mut_exponent;
    p.compare_const = s.compare_const;
    // Without the full model, eval_function and laplace_lambda stay at the defaults of Parameters,
    // and the lambda of the row has no effect.
    if (s.full_model) {
        p.eval_function = 1;
        p.laplace_lambda = s.lambda;
    }
    return p;
}

// Both populations built as the run builds them, each with its own generator.
struct SideBySide {
    // The plain side is set up first and the fast side takes its input, reference and options from
    // it, so the two start from identical pictures. Both generators begin at the same seed and
    // must stand at the same point when the first chromosome is drawn.
    SideBySide(const Setting& s, std::uint32_t seed)
        : log("", nullptr), plain_run(log, seed), fast_run(log, seed) {
        plain_run.clock = fixed_clock;
        fast_run.clock = fixed_clock;
        // The cast assigns just the Parameters part of the population and leaves its other fields
        // as constructed.
        static_cast<Parameters&>(plain) = parameters_of(s);
        plain.options.full_model = s.full_model;
        plain.options.restriction = s.restriction;
        plain.options.p_local_search = s.p_local_search;
        plain.orig.im = pattern_image(s.rows, s.cols);
        if (s.white) {
            // Done before the border and the reference are made, so that the reference is derived
            // from the white input and not from the pattern.
            std::memset(plain.orig.im.band(0), 255, plain.orig.im.band_size());
        }
        // The frame has to be in place before the next line, which derives the reference from this
        // picture.
        fill_border(plain.orig.im);
        plain.torig = transform_chromosome(plain.orig, s.distortion_mode);
        if (s.noise_mode != 0 && s.noise_variance > 0.0) {
            QuietConsole quiet;
            // The noise is drawn once, for the plain side only; drawing it again for the fast side
            // could be avoided because the finished reference is copied below.
            add_gaussian_noise(plain.torig.im, static_cast<float>(s.noise_variance), 0.0f,
                               plain_run.rng);
            // Adding the noise moved plain_run's generator on. Copying its state puts the fast one
            // at the same point; without this the first random chromosomes would already differ.
            // When no noise is added, both are still at the seed and need no copy.
            fast_run.rng = plain_run.rng;
        }
        // These four assignments must come before start_chromosomes, which prepares the store from
        // them, and that call before the first chromosome is added.
        static_cast<Parameters&>(fast) = parameters_of(s);
        fast.options = plain.options;
        fast.orig = plain.orig;
        fast.torig = plain.torig;
        start_chromosomes(fast);
        // Each side draws from its own generator, so taking turns here does not disturb either
        // sequence.
        for (std::uint32_t i = 0; i < s.pop_size; ++i) {
            plain.chrom.push_back(random_chromosome(plain.orig, s.chrom_mode, plain_run.rng));
            add_random_chromosome(fast, s.chrom_mode, fast_run.rng);
        }
    }

    // Every field the generation sets, every picture and every compared picture.
    void expect_same(const std::string& where) {
        SCOPED_TRACE(where);
        // Fatal, because the loop below indexes both populations by the plain one's size.
        ASSERT_EQ(fast.slot.size(), plain.chrom.size());
        EXPECT_EQ(fast.best, plain.best);
        // Comparing the bytes tells 0.0 from -0.0 and lets a value that is not a number match
        // itself, neither of which == would do.
        EXPECT_EQ(std::memcmp(&fast.worst_fitness, &plain.worst_fitness, sizeof(double)), 0);
        EXPECT_EQ(fast.iteration, plain.iteration);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(fast.cross_count[k], plain.cross_count[k]);
        }
        EXPECT_EQ(fast.mut_count[0], plain.mut_count[0]);
        EXPECT_EQ(fast.mut_count[1], plain.mut_count[1]);
        EXPECT_EQ(fast.local_count, plain.local_count);
        GrayImage picture;
        for (std::size_t i = 0; i < plain.chrom.size(); ++i) {
            SCOPED_TRACE("chromosome " + std::to_string(i));
            chromosome_image(fast, i, picture);
            ASSERT_EQ(picture, plain.chrom[i].im);
            compared_image(fast, i, picture);
            // The plain side's compared picture is worked out afresh here from its chromosome, so
            // this checks compared_image separately from the errors that the fitness values rest
            // on.
            ASSERT_EQ(picture, model_transform(plain.chrom[i], plain.compare_mode,
                                               plain.compare_const, plain.options.full_model)
                                   .im);
            // Bit for bit, not merely equal: the fitness is printed and plotted.
            ASSERT_EQ(std::memcmp(&fast.fitness[i], &plain.chrom[i].fitness, sizeof(double)), 0)
                << fast.fitness[i] << " against " << plain.chrom[i].fitness;
        }
    }

    // Must stay declared before the two runs: members are constructed in order of declaration, and
    // both runs are given this log when they are built.
    Log log;
    RunState plain_run;
    RunState fast_run;
    Population plain;
    FastPopulation fast;
};

// Carries no state beyond the parameter. The tests declared with TEST further down share only its
// name and cannot call GetParam.
class FastPopulationTest : public testing::TestWithParam<Setting> {};

// Runs both engines in step, one whole pass at a time, so a divergence is reported at the first
// pass that shows it and not as a different end result.
TEST_P(FastPopulationTest, EvolvesExactlyAsThePlainPopulation) {
    const Setting& s = GetParam();
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SideBySide runs(s, seed);
        while (true) {
            evaluation_pass(runs.plain, runs.plain_run);
            evaluation_pass(runs.fast, runs.fast_run);
            runs.expect_same("pass " + std::to_string(runs.plain.iteration));
            // A failed ASSERT inside expect_same leaves only that function. Without this check the
            // loop would carry on with populations that have already parted and bury the first
            // difference under later ones.
            if (testing::Test::HasFatalFailure()) {
                return;
            }
            // Only the plain side is asked, so one answer ends both loops at the same pass even if
            // a nonfatal check above has failed. As the test comes after the comparison, at least
            // one pass is compared for each seed.
            const int end = stop_test(runs.plain, best_fitness(runs.plain));
            if (end != 0) {
                break;
            }
            // Both sides must run selection, crossovers and mutations in this same order, since
            // each step goes on with the generator where the previous one left it.
            select_population(runs.plain, runs.plain_run.rng);
            apply_crossovers(runs.plain, runs.plain_run.rng);
            apply_mutations(runs.plain, runs.plain_run.rng);
            select_population(runs.fast, runs.fast_run.rng);
            apply_crossovers(runs.fast, runs.fast_run.rng);
            apply_mutations(runs.fast, runs.fast_run.rng);
        }
        // The same number of draws, too.
        EXPECT_EQ(runs.fast_run.rng.next(), runs.plain_run.rng.next());
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, FastPopulationTest, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& info) {
                             // The row's name becomes part of the test's name, so names in
                             // kSettings must be unique and keep to letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

TEST(FastPopulationTest, WhiteRunsReachFitnessZero) {
    // The white settings are only worth their name if some seed gets there.
    for (const Setting& s : kSettings) {
        if (!s.white) {
            continue;
        }
        int reached = 0;
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SideBySide runs(s, seed);
            // A single pass and no operators: what is counted is the seeds whose random starting
            // population already holds an exact match.
            evaluation_pass(runs.fast, runs.fast_run);
            // Comparing with exactly 0.0 is sound here, because the white rows use the plain
            // error, an integer sum divided by a constant, which is zero only when the sum is.
            reached += runs.fast.fitness[runs.fast.best] == 0.0;
        }
        EXPECT_GT(reached, 0) << s.name;
    }
}

TEST(FastPopulationTest, SelectionSharesPicturesAndWritesCopyOnlyWhatChanges) {
    // All probabilities are zero because the one operator this test needs is called directly.
    const Setting s = {"shared", 40, 40, 6, 2, 1, 0, 0, 0.0, {0, 0, 0, 0}, {0, 0}, 10};
    SideBySide runs(s, 7);
    PictureStore& store = *runs.fast.store;
    const std::size_t tiles_at_start = store.tiles_in_use();
    // Random chromosomes are filled in place and share nothing yet, so each of the six holds a
    // full set of tiles.
    EXPECT_EQ(tiles_at_start, 6 * store.tiles_per_picture());
    // Selection weighs the pictures by their fitness, so a pass has to come first.
    evaluation_pass(runs.fast, runs.fast_run);
    select_population(runs.fast, runs.fast_run.rng);
    // No operator ran: the new generation holds some of the old pictures, shared.
    EXPECT_LE(store.pictures_in_use(), 6u);
    EXPECT_LE(store.tiles_in_use(), tiles_at_start);
    // Give chromosomes 0 and 1 one picture, then change one line of chromosome 1: the
    // line waits over the shared tiles, which nothing copies, and chromosome 0 keeps its
    // pixels.
    store.release(runs.fast.slot[1]);
    runs.fast.slot[1] = runs.fast.slot[0];
    // Together with the release above this keeps the reference counts right even if selection had
    // already given both slots one picture: a count of 2 falls to 1 and returns to 2, never
    // reaching zero while slot 0 needs it.
    store.retain(runs.fast.slot[0]);
    // Both counts are taken after the sharing is arranged, so that they measure the crossover
    // alone.
    const std::size_t before = store.tiles_in_use();
    const std::size_t lines_before = store.lines_in_use();
    GrayImage first;
    chromosome_image(runs.fast, 0, first);
    Random rng(3);
    // Chromosome 1 is crossed with itself, so chromosome 0 takes no part and could change only
    // through the picture they share.
    cross_chromosomes(runs.fast, 2, 1, 1, rng);
    GrayImage after;
    chromosome_image(runs.fast, 0, after);
    EXPECT_EQ(after, first);
    // The write must have given chromosome 1 a picture of its own, since changing the shared one
    // would have changed chromosome 0 too.
    EXPECT_NE(runs.fast.slot[0], runs.fast.slot[1]);
    EXPECT_EQ(store.tiles_in_use(), before);
    EXPECT_GT(store.lines_in_use(), lines_before);
}

TEST(FastPopulationTest, TheMemoryEstimateCoversWhatTheStoreTakes) {
    for (int compare_mode : {0, 1}) {
        Setting s = kSettings[0];
        s.rows = 70;
        s.cols = 45;
        s.compare_mode = compare_mode;
        // Raised from the 0.05 and 0.02 of the copied row, so that many more lines are written and
        // pictures drift apart, which makes the store grow.
        s.p_cross[0] = s.p_cross[1] = s.p_cross[2] = s.p_cross[3] = 0.5;
        SideBySide runs(s, 11);
        std::size_t most = 0;
        for (int g = 0; g < 40; ++g) {
            // Sampled at the head of each round, so it sees the starting population and what each
            // of the first 39 generations leaves behind. No stop test is asked, so the row's
            // max_iter does not shorten the loop.
            most = std::max(most, runs.fast.store->tile_memory_bytes());
            evaluation_pass(runs.fast, runs.fast_run);
            select_population(runs.fast, runs.fast_run.rng);
            apply_crossovers(runs.fast, runs.fast_run.rng);
            apply_mutations(runs.fast, runs.fast_run.rng);
        }
        // The first three arguments repeat the population size of the first row of kSettings and
        // the picture size set above, and have to change with them.
        const std::uint64_t estimate = run_memory_bytes(60, 70, 45, 1);
        // The peak is held between half the estimate and the whole of it: for an estimate of 1000
        // bytes, from 500 to 1000. Both compare modes must fit the same bounds.
        EXPECT_LE(most, estimate);
        EXPECT_GE(most, estimate / 2) << "the estimate follows the store, not a plain engine";
    }
}

}  // namespace
