// Tests of the generation loop's first population: the input read, refused or framed,
// the reference, the chromosomes drawn and the memory needed.
#include "ga/genetic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "test_support.h"

namespace {

// Runs init_population in a temporary directory holding the input picture.
class InitPopulationTest : public testing::Test {
  protected:
    InitPopulationTest() : log_("logfile.txt", nullptr), run_(log_, 4242) {
        cfg_.image_file = "input.pgm";
        cfg_.noise_mode = 0;
    }

    // Each call replaces stderr_, so it holds the console text of the latest call only.
    int init() {
        QuietConsole quiet;
        int status = init_population(cfg_, run_, population_);
        stderr_ = quiet.finish();
        return status;
    }

    std::string logged() const { return read_file("logfile.txt"); }

    // Members are built in declaration order: the temporary directory must exist before log_ opens
    // its relative file name, and run_ keeps a reference to log_, so log_ must come before it.
    ScopedTempDir dir_;
    Log log_;
    RunState run_;
    Config cfg_;
    Population population_;
    std::string stderr_;
};

TEST_F(InitPopulationTest, LogsEveryStepForAFourBySixPicture) {
    write_pgm(cfg_.image_file, pattern_image(4, 6));
    cfg_.pop_size = 4;
    ASSERT_EQ(init(), 0);
    // The byte counts follow from the 4 x 6 picture: one chromosome takes 24 pixels + 52 = 76
    // bytes, and the population 4 * 76 + 8 = 312. A population of 4 logs three progress digits.
    EXPECT_EQ(logged(),
              "Leyendo imagen 'input.pgm'\n"
              "Leida imagen 4 filas y 6 columnas\n"
              "Cromosoma original ocupa 76 bytes\n"
              "Transformada imagen en torig\n"
              "Inicializando la poblaci\xF3n de 4 cromosomas... \n"
              "012Memoria utilizada para la poblaci\xF3n: 312 bytes\n"
              "Escribiendo fichero log\n");
    EXPECT_EQ(population_.chrom.size(), 4u);
    EXPECT_EQ(population_.iteration, 0u);
    EXPECT_EQ(population_.end_state, 0);
    EXPECT_EQ(population_.image_file, "input.pgm");
    // The plot's canvas is already allocated when the first population is ready, before any
    // generation runs.
    EXPECT_EQ(image_rows(run_.plot.image), 200);
    EXPECT_EQ(image_cols(run_.plot.image), 400);
}

TEST_F(InitPopulationTest, ProgressDigitsFollowThePopulationSize) {
    struct Case {
        unsigned pop_size;
        const char* digits;
    } cases[] = {{1, ""}, {2, "0"}, {4, "012"}, {60, "0123456789"}, {100, "0123456789"}};
    write_pgm(cfg_.image_file, pattern_image(3, 3));
    for (const Case& k : cases) {
        cfg_.pop_size = k.pop_size;
        Log log("logfile.txt", nullptr);
        RunState run(log, 1);
        QuietConsole quiet;
        ASSERT_EQ(init_population(cfg_, run, population_), 0);
        quiet.finish();
        std::string text = read_file("logfile.txt");
        // The digits are pinned between the dots and the memory line, so a missing or extra digit
        // breaks the match. For 60 chromosomes of 3 x 3 the total is 60 * 61 + 8 = 3668. It
        // differs in each case, so one case cannot match the text of another.
        std::string expected =
            std::string("... \n") + k.digits +
            "Memoria utilizada para la poblaci\xF3n: " + std::to_string(k.pop_size * (9 + 52) + 8) +
            " bytes\n";
        EXPECT_NE(text.find(expected), std::string::npos) << k.pop_size << "\n" << text;
    }
}

TEST_F(InitPopulationTest, InputFrameIsWhiteBeforeTheReferenceIsBuilt) {
    write_pgm(cfg_.image_file, pattern_image(5, 7));
    cfg_.pop_size = 3;
    ASSERT_EQ(init(), 0);
    GrayImage framed = pattern_image(5, 7);
    fill_border(framed);
    EXPECT_EQ(population_.orig.im, framed);
    // This equality also relies on distortion_mode being left at its default, which copies the
    // input.
    EXPECT_EQ(population_.torig.im, framed);  // copy, no noise
    // Random chromosomes must carry the white frame too; the side columns, 0 and 6, are checked in
    // each row.
    for (const Chromosome& c : population_.chrom) {
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(get_pixel(c.im, r, 0), 255);
            EXPECT_EQ(get_pixel(c.im, r, 6), 255);
        }
    }
    EXPECT_EQ(decode_jpeg("torig.jpg").shape(), "5x7x1");
}

TEST_F(InitPopulationTest, NoiseOnlyWithNoiseModeAndPositiveVariance) {
    write_pgm(cfg_.image_file, pattern_image(6, 6));
    cfg_.pop_size = 1;
    cfg_.distortion_mode = 1;
    GrayImage source = pattern_image(6, 6);
    // The frame goes on before the transform, as in init_population; the other order would give
    // different pixels near the edges to compare with.
    fill_border(source);
    Chromosome framed{source};
    const GrayImage mean = transform_chromosome(framed, 1).im;
    struct Case {
        int noise_mode;
        double variance;
        bool noisy;
    } cases[] = {{1, 0.0, false}, {1, -2.0, false}, {0, 50.0, false}, {1, 50.0, true}};
    for (const Case& k : cases) {
        cfg_.noise_mode = k.noise_mode;
        cfg_.noise_variance = k.variance;
        ASSERT_EQ(init(), 0);
        EXPECT_EQ(population_.torig.im != mean, k.noisy) << k.noise_mode << " " << k.variance;
        // add_gaussian_noise prints this text on entry, so it shows whether the function was
        // called at all. Pixels alone could miss a call: with variance 0 and mean 0 the radius is
        // 0 and each pixel comes back unchanged.
        EXPECT_EQ(stderr_.find("Image is cast into float") != std::string::npos, k.noisy);
    }
}

TEST_F(InitPopulationTest, SameSeedSameFirstPopulation) {
    write_pgm(cfg_.image_file, pattern_image(5, 5));
    cfg_.pop_size = 3;
    cfg_.noise_mode = 1;
    ASSERT_EQ(init(), 0);
    // The first result is moved aside because the second init_population fills the same
    // population_.
    Population first = std::move(population_);
    Log log("logfile.txt", nullptr);
    // run_ has already advanced its generator, so repeating the draws takes a new RunState with
    // the fixture's seed, 4242.
    RunState again(log, 4242);
    QuietConsole quiet;
    ASSERT_EQ(init_population(cfg_, again, population_), 0);
    quiet.finish();
    EXPECT_EQ(first.torig.im, population_.torig.im);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first.chrom[i].im, population_.chrom[i].im);
    }
}

TEST_F(InitPopulationTest, ColourInputKeepsColourOnlyInAnUntransformedReference) {
    std::filesystem::copy_file(testdata("astronaut-colour-128.jpg"), "colour.jpg");
    cfg_.image_file = "colour.jpg";
    cfg_.pop_size = 1;
    for (int distortion : {0, 1}) {
        cfg_.distortion_mode = distortion;
        ASSERT_EQ(init(), 0);
        // Distortion 0 copies the three colour bands into the reference; distortion 1 yields a
        // single band.
        EXPECT_EQ(decode_jpeg("torig.jpg").components, distortion == 0 ? 3 : 1);
    }
}

TEST_F(InitPopulationTest, RunsThatCannotStartSayWhy) {
    // Each message must be the last text logged. A PGM header gives the width first, so "5 2" is 2
    // rows of 5 columns, too few rows, and "6 4" is reported as 4x6. The last case fits in 32 bits
    // but asks for 4000000000 * 24 bytes, 96 GB of pixels alone.
    struct Case {
        const char* name;
        unsigned pop_size;
        const char* contents;  // null: no file
        const char* message;
    } cases[] = {
        {"input.pgm", 0, "P5\n3 3\n255\nabcdefghi",
         "Error, el tama\xF1o de la poblaci\xF3n debe ser mayor que 0\n"},
        {"missing.jpg", 5, nullptr, "Error, no se pudo leer la imagen 'missing.jpg'\n"},
        {"notes.txt", 5, "just text", "Error, no se pudo leer la imagen 'notes.txt'\n"},
        {"small.pgm", 5, "P5\n5 2\n255\nabcdefghij",
         "Error, la imagen debe tener al menos 3 filas y 3 columnas\n"},
        {"input.pgm", 4000000000u, "P5\n6 4\n255\nabcdefghijklmnopqrstuvwx",
         "Error, memoria insuficiente para 4000000000 cromosomas de 4x6\n"},
    };
    for (const Case& k : cases) {
        // The old log goes before the new one opens; otherwise text from an earlier case could
        // upset the search for "Leyendo" below.
        std::filesystem::remove("logfile.txt");
        if (k.contents != nullptr) {
            write_file(k.name, k.contents);
        }
        cfg_.image_file = k.name;
        cfg_.pop_size = k.pop_size;
        Log log("logfile.txt", nullptr);
        RunState run(log, 1);
        QuietConsole quiet;
        EXPECT_EQ(init_population(cfg_, run, population_), -1) << k.name;
        quiet.finish();
        std::string text = read_file("logfile.txt");
        // The length test comes first because the subtraction is unsigned: for a shorter text it
        // would wrap, and compare would throw.
        EXPECT_TRUE(text.size() >= strlen(k.message) &&
                    text.compare(text.size() - strlen(k.message), std::string::npos, k.message) ==
                        0)
            << text;
        // The size is checked before the picture is read.
        EXPECT_EQ(text.find("Leyendo") == std::string::npos, k.pop_size == 0);
    }
}

TEST(RunMemoryTest, OnePicturePerChromosomeAndSaturates) {
    constexpr std::uint64_t kPictures = 60u * 128 * 128;
    EXPECT_GT(run_memory_bytes(60, 128, 128, 1), kPictures);
    // The pixels come to 983040 bytes. Staying under twice that rules out counting two full
    // pictures per chromosome, and bounds what the input, reference and working pictures add.
    EXPECT_LT(run_memory_bytes(60, 128, 128, 1), 2 * kPictures);
    // The true product is far beyond 64 bits, so the result must stick at the maximum; a wrapped,
    // smaller value could let an impossible run pass the memory check.
    EXPECT_EQ(run_memory_bytes(~0ull, 1 << 20, 1 << 20, 3), ~0ull);
}

}  // namespace
