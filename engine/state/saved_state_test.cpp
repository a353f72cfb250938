// The saved state's bytes: every field back as it went in, the generator going on with
// the same draws, and each kind of damage told apart.
#include "state/saved_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "parameters/parameter_table.h"
#include "state/state_saving.h"
#include "test_support.h"

namespace {

// A state whose every field differs from its default, with three pictures for five
// slots, the pictures' pixels told apart by their number.
SavedRun sample_run() {
    SavedRun run;
    run.config.image_file = "fotos/campo de trigo.jpg";
    run.config.pop_size = 5;
    run.config.max_iter = 4000;
    run.config.tolerated_error = 0.125;
    run.config.distortion_mode = 1;
    run.config.noise_mode = 0;
    run.config.chrom_mode = 2;
    run.config.compare_mode = 1;
    run.config.eval_function = 7;
    // These fractions (0.125, 0.375, 0.0625, -2.5, 0.75, 0.5) are sums of powers of two, so they
    // are stored without rounding and the round trip can be checked with plain equality.
    run.config.p_cross[2] = 0.375;
    run.config.p_mut[1] = 0.0625;
    run.config.laplace_lambda = -2.5;
    // The first and last of the digest's 32 bytes are set, so that a copy cut short or shifted by
    // a byte does not compare equal.
    run.picture.sha256[0] = 0xab;
    run.picture.sha256[31] = 0xcd;
    run.picture.bytes = 123456;
    run.seed = 1734000000;
    run.writes_files = true;
    Random rng(99);
    // 1000 draws use up one block of 624 and 376 numbers of the next, so the state is taken
    // mid-block, where both the words and the position in them matter.
    for (int k = 0; k < 1000; ++k) {
        rng.next();
    }
    run.rng = rng.state();
    run.counts.cross_count[3] = 17;
    run.counts.mut_count[0] = 23;
    run.worst_fitness = 0.75;
    run.iteration = 321;
    run.elapsed = 3725;
    // Must not pass `elapsed`: the decoder refuses a clock later than the elapsed time, so 3724
    // against 3725 is just inside the rule.
    run.last_time = 3724;
    run.snapshot_index = 4;
    run.estimate_pending = 0;
    run.gallery_index = 3;
    run.unwritten = {"2.jpg", "vista.htm"};
    run.log_bytes = 98765;
    run.plot_ref = 0.5;
    run.plot = pattern_image(200, 400);
    // The length is given because the literal holds a zero byte: 6 + 1 + 8 = 15. Built from the
    // bare literal, the string would end at "puntos", and a writer that stops at a zero would go
    // unnoticed.
    run.watcher = std::string("puntos\0binarios", 15);
    // Rows and columns differ so that swapping them shows. They must agree with the size of
    // `torig` below, and they give the 63 pixels of a picture that the tests count on.
    run.rows = 7;
    run.cols = 9;
    run.torig = pattern_image(7, 9);
    // One entry for each of the `pop_size` 5 chromosomes, holding the number of its picture.
    // Entries must stay below `pictures`; slots 0 and 4 share picture 0, and slots 1 and 2 share
    // picture 2, so three pictures serve five slots.
    run.slot = {0, 2, 2, 1, 0};
    run.pictures = 3;
    return run;
}

// Encodes `run` with made-up pixels: the encoder asks for picture k through the callback, which
// fills rows x cols bytes with 10 + 40k, so 10, 50 and 90 for the sample's three. The run's own
// `pixels` is not filled in, so tests check the decoded pixels against this formula. From k = 7
// the value, 290, no longer fits a byte and would wrap.
std::string encode(const SavedRun& run) {
    std::string bytes;
    const std::size_t size = static_cast<std::size_t>(run.rows) * run.cols;
    encode_saved_run(
        run, [&](std::uint32_t k, std::uint8_t* px) { std::memset(px, 10 + 40 * k, size); }, bytes);
    return bytes;
}

TEST(SavedStateTest, EveryFieldComesBackAsItWentIn) {
    const SavedRun out = sample_run();
    SavedRun in;
    std::uint32_t version = 0;
    // An assertion, not an expectation: after a refused decode the comparisons below would only
    // repeat the same failure field by field.
    ASSERT_EQ(decode_saved_run(encode(out), in, version), StateProblem::none);
    EXPECT_EQ(version, kStateFormatVersion);
    EXPECT_EQ(in.config.image_file, out.config.image_file);
    const Config& a = in.config;
    const Config& b = out.config;
    // The scalars are compared as one tuple, so a failure here does not name the parameter. A
    // scalar added to the configuration has to be added to both lists, in the same place.
    EXPECT_EQ(std::tie(a.pop_size, a.max_iter, a.tolerated_error, a.distortion_mode, a.noise_mode,
                       a.chrom_mode, a.compare_mode, a.eval_function, a.arith_const, a.mut_exponent,
                       a.distortion_const, a.noise_variance, a.noise_mean, a.compare_const,
                       a.laplace_lambda),
              std::tie(b.pop_size, b.max_iter, b.tolerated_error, b.distortion_mode, b.noise_mode,
                       b.chrom_mode, b.compare_mode, b.eval_function, b.arith_const, b.mut_exponent,
                       b.distortion_const, b.noise_variance, b.noise_mean, b.compare_const,
                       b.laplace_lambda));
    // `p_cross` and `p_mut` are arrays, which == would compare by address. `sizeof` covers the
    // whole array here because `a` refers to the configuration itself and the array has not
    // decayed to a pointer.
    EXPECT_EQ(std::memcmp(a.p_cross, b.p_cross, sizeof a.p_cross), 0);
    EXPECT_EQ(std::memcmp(a.p_mut, b.p_mut, sizeof a.p_mut), 0);
    EXPECT_EQ(in.picture, out.picture);
    EXPECT_EQ(in.seed, out.seed);
    EXPECT_EQ(in.writes_files, out.writes_files);
    EXPECT_EQ(std::memcmp(in.rng.words, out.rng.words, sizeof in.rng.words), 0);
    EXPECT_EQ(in.rng.taken, out.rng.taken);
    EXPECT_EQ(in.counts.cross_count[3], 17u);
    EXPECT_EQ(in.counts.mut_count[0], 23u);
    EXPECT_EQ(in.end_state, out.end_state);
    EXPECT_EQ(in.worst_fitness, out.worst_fitness);
    EXPECT_EQ(in.iteration, out.iteration);
    EXPECT_EQ(in.elapsed, out.elapsed);
    EXPECT_EQ(in.last_time, out.last_time);
    EXPECT_EQ(in.snapshot_index, out.snapshot_index);
    EXPECT_EQ(in.estimate_pending, out.estimate_pending);
    EXPECT_EQ(in.gallery_index, out.gallery_index);
    EXPECT_EQ(in.unwritten, out.unwritten);
    EXPECT_EQ(in.log_bytes, out.log_bytes);
    EXPECT_EQ(in.plot_ref, out.plot_ref);
    EXPECT_EQ(in.plot, out.plot);
    EXPECT_EQ(in.watcher, out.watcher);
    EXPECT_EQ(in.rows, 7);
    EXPECT_EQ(in.cols, 9);
    EXPECT_EQ(in.torig, out.torig);
    EXPECT_EQ(in.slot, out.slot);
    ASSERT_EQ(in.pictures, 3u);
    // Asserted before indexing: the loop reads up to 2 * 63 + 62 = 188, the last of the 189
    // pixels. Looking at the first and last pixel of each picture catches pictures stored out of
    // order or shifted.
    ASSERT_EQ(in.pixels.size(), 3u * 63);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(in.pixels[k * 63], 10 + 40 * k);
        EXPECT_EQ(in.pixels[k * 63 + 62], 10 + 40 * k);
    }
}

TEST(SavedStateTest, TheOptionsAndTheLocalSearchesComeBack) {
    SavedRun out = sample_run();
    out.config.options.full_model = true;
    out.config.options.restriction = Restriction::total_variation;
    out.config.options.start = StartKind::filters;
    out.config.options.p_local_search = 0.375;
    // Past 4294967296, so a count passed through 32 bits would come back as 705032704.
    out.counts.local_count = 5000000000;
    SavedRun in;
    std::uint32_t version = 0;
    ASSERT_EQ(decode_saved_run(encode(out), in, version), StateProblem::none);
    EXPECT_EQ(in.config.options, out.config.options);
    EXPECT_EQ(in.counts.local_count, out.counts.local_count);
    // The options are part of what makes the same run.
    EXPECT_TRUE(same_configuration(in.config, out.config));
    // A fresh sample differs from `in` in the options alone, so this fails if the comparison
    // leaves them out.
    EXPECT_FALSE(same_configuration(in.config, sample_run().config));
}

TEST(SavedStateTest, CountsPast32BitsComeBackWhole) {
    SavedRun out = sample_run();
    for (int k = 0; k < OperatorCounts::kAll; ++k) {
        // Gives each counter its own value, with both halves in use. For k = 0 it is 4294967296 +
        // 2147483648 = 6442450944: losing the high half leaves 2147483648, and passing through a
        // signed 32-bit number would spread the low half's top bit upwards.
        out.counts.at(k) = (std::uint64_t{1} << 32) * (k + 1) + 2147483648u + k;
    }
    SavedRun in;
    std::uint32_t version = 0;
    ASSERT_EQ(decode_saved_run(encode(out), in, version), StateProblem::none);
    EXPECT_TRUE(in.counts == out.counts);
}

// Each numeric parameter of the table set apart from its default is written, read back
// and told apart by the "same run" check: a new row is saved and compared unasked.
TEST(SavedStateTest, EveryParameterOfTheTableIsSavedAndCompared) {
    for (const ParameterInfo& info : numeric_parameters()) {
        SCOPED_TRACE(info.name);
        // A fresh state for each row, so that the parameter under test is the one difference from
        // the sample when the configurations are compared at the end.
        SavedRun out = sample_run();
        // One more than the present value, except at the maximum, where adding one would leave the
        // range and the minimum is taken instead.
        const double changed =
            info.get(out.config) == info.max ? info.min : info.get(out.config) + 1;
        set_parameter_value(out.config, info, changed);
        // When the row is the population size, the slots must follow it or the decoder refuses the
        // state as malformed. Added slots point at picture 0, which the sample has; for the other
        // rows the size is already right and nothing changes.
        out.slot.resize(out.config.pop_size, 0);  // a slot for each chromosome
        SavedRun in;
        std::uint32_t version = 0;
        ASSERT_EQ(decode_saved_run(encode(out), in, version), StateProblem::none);
        EXPECT_EQ(info.get(in.config), changed);
        EXPECT_TRUE(same_configuration(in.config, out.config));
        EXPECT_FALSE(same_configuration(in.config, sample_run().config));
    }
}

// A state written by the format's first version: tarnix on f.pgm with these arguments,
// stopped by SIGTERM after iteration 73197.
const char* const kVersion1Arguments[] = {
    "tarnix", "f.pgm", "4",   "200000", "0.0", "0",   "1",   "2",   "1",   "0",   "0.2", "0.2",
    "0.1",    "0.1",   "0.5", "0.1",    "0.1", "0.5", "7.9", "0.1", "0.0", "7.0", "3.0"};

TEST(SavedStateTest, AStateOfTheFirstVersionStillReads) {
    SavedRun in;
    std::uint32_t version = 0;
    ASSERT_EQ(read_saved_run(testdata("version1.estado"), in, version), StateProblem::none);
    EXPECT_EQ(version, 1u);
    Config expected;
    // The expected configuration comes from the command line through the program's own parser, not
    // from values copied here. The count, 23, includes the program's name, as argc does.
    ASSERT_EQ(parse_arguments(std::size(kVersion1Arguments), kVersion1Arguments, expected),
              ArgumentsStatus::complete);
    EXPECT_TRUE(same_configuration(in.config, expected));
    EXPECT_EQ(in.iteration, 73197u);
    EXPECT_EQ(in.rows, 5);
    EXPECT_EQ(in.cols, 6);
    EXPECT_EQ(in.slot.size(), 4u);
    // About 0.2 x 4 crossovers of each exchanging kind a pass.
    for (int kind : {kCrossRowColumnUniform, kCrossRowColumnRandom}) {
        // 0.2 x 4 x 73197 is about 58558. The draws are random, so the count is held between 36598
        // and 146394: wide enough for chance, narrow enough to catch a counter read from the wrong
        // place.
        EXPECT_GT(in.counts.cross_count[kind], 73197u / 2);
        EXPECT_LT(in.counts.cross_count[kind], 73197u * 2);
    }
}

// A program without the options wrote version 1: its state is taken without them, its
// pictures whole.
TEST(SavedStateTest, AStateOfVersionOneIsTakenWithoutOptions) {
    SavedRun in;
    // Set beforehand to what the old format cannot hold: a decoder that merely skipped the absent
    // fields would leave these values in `in` and fail below.
    in.config.options.full_model = true;
    in.counts.local_count = 7;
    std::uint32_t version = 0;
    ASSERT_EQ(read_saved_run(testdata("version1.estado"), in, version), StateProblem::none);
    EXPECT_EQ(version, 1u);
    EXPECT_TRUE(in.config.options.none());
    EXPECT_EQ(in.counts.local_count, 0u);
    EXPECT_EQ(in.iteration, 73197u);
    ASSERT_GE(in.pictures, 1u);
    EXPECT_EQ(in.pixels.size(), std::size_t{in.pictures} * 5 * 6);
}

TEST(SavedStateTest, ARunWithoutFilesHasNoPlot) {
    SavedRun out = sample_run();
    out.writes_files = false;
    // The plot is emptied along with the flag, so the state stays consistent: a run that writes no
    // files carries no plot.
    out.plot = GrayImage();
    SavedRun in;
    std::uint32_t version = 0;
    ASSERT_EQ(decode_saved_run(encode(out), in, version), StateProblem::none);
    EXPECT_FALSE(in.writes_files);
    EXPECT_TRUE(in.plot.empty());
}

TEST(SavedStateTest, TheGeneratorGoesOnWithTheSameDraws) {
    // Taken mid-block, at the end of a block and before the first block is made.
    for (int taken : {0, 1, 623, 624, 1000, 1248}) {
        SCOPED_TRACE(taken);
        Random original(20261214);
        for (int k = 0; k < taken; ++k) {
            original.next();
        }
        // Seeded differently from `original`, so equal draws can come only from the restored
        // state.
        Random restored(1);
        ASSERT_TRUE(restored.restore(original.state()));
        // 2000 draws run past at least three block ends, so the blocks made from the restored
        // words are compared too, not just what was left of the saved one.
        for (int k = 0; k < 2000; ++k) {
            ASSERT_EQ(restored.next(), original.next()) << "draw " << k;
        }
    }
    RandomState past_the_block;
    // One more than the 624 words of a block. The refused restore must leave the generator as it
    // was, so its next draw is still the first one of seed 5.
    past_the_block.taken = 625;
    Random rng(5);
    const int first = Random(5).next();
    EXPECT_FALSE(rng.restore(past_the_block));
    EXPECT_EQ(rng.next(), first);
}

// Each kind of damage to a good state, and the problem it is read as.
struct Damage {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it as long as they capture
    // nothing.
    void (*apply)(std::string& bytes);
    StateProblem problem;
};

// Overwrites four bytes in place, through memcpy because `at` need not be aligned. The caller must
// make sure that `at` + 4 is within the string.
void set_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);  // little-endian, as the machine
}

// The rows also fix the order of the checks. "next_version" leaves the checksum stale and must
// still read as another version, so the version is judged before the checksum; "body_cut" must
// read as truncated, not as a bad checksum. The version sits at bytes 8 to 11, so a cut to 11
// bytes splits it.
const Damage kDamages[] = {
    {"empty", [](std::string& b) { b.clear(); }, StateProblem::truncated},
    {"opening_cut", [](std::string& b) { b.resize(11); }, StateProblem::truncated},
    {"body_cut", [](std::string& b) { b.resize(b.size() / 2); }, StateProblem::truncated},
    {"last_byte_missing", [](std::string& b) { b.pop_back(); }, StateProblem::truncated},
    {"byte_after_the_end", [](std::string& b) { b.push_back('x'); }, StateProblem::malformed},
    {"pixel_flipped", [](std::string& b) { b[b.size() - 10] ^= 1; }, StateProblem::bad_checksum},
    {"parameter_flipped", [](std::string& b) { b[30] ^= 0x40; }, StateProblem::bad_checksum},
    {"checksum_flipped", [](std::string& b) { b.back() ^= 0x80; }, StateProblem::bad_checksum},
    {"next_version", [](std::string& b) { set_u32(b, 8, kStateFormatVersion + 1); },
     StateProblem::other_version},
    {"a_picture", [](std::string& b) { b = "\xff\xd8\xff\xe0" + b; }, StateProblem::not_a_state},
    {"a_text", [](std::string& b) { b = "Leyendo imagen 'prueba.jpg'\n"; },
     StateProblem::not_a_state},
};

class SavedStateDamageTest : public testing::TestWithParam<Damage> {};

TEST_P(SavedStateDamageTest, IsToldApart) {
    std::string bytes = encode(sample_run());
    GetParam().apply(bytes);
    SavedRun in;
    // A mark that differs from the sample's 321, so a decoder that fills the caller's run before
    // finishing its checks is caught.
    in.iteration = 77;
    std::uint32_t version = 0;
    EXPECT_EQ(decode_saved_run(bytes, in, version), GetParam().problem);
    EXPECT_EQ(in.iteration, 77u) << "a refused state changes nothing";
    // The version found is handed back even though the state is refused, since the message to the
    // user names it.
    if (GetParam().problem == StateProblem::other_version) {
        EXPECT_EQ(version, kStateFormatVersion + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, SavedStateDamageTest, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// States written whole and sealed, whose content does not hold together.
TEST(SavedStateTest, ContentThatDoesNotHoldTogetherIsRefused) {
    struct Case {
        const char* name;
        void (*change)(SavedRun&);
    };
    // Each change breaks one rule by the smallest step: with 3 pictures the highest slot value is
    // 2, so 3 is refused; a `last_time` of 3726 is one second past the elapsed 3725.
    const Case cases[] = {
        {"slot_past_the_pictures", [](SavedRun& r) { r.slot[4] = 3; }},
        {"fewer_slots_than_the_population", [](SavedRun& r) { r.slot.pop_back(); }},
        {"picture_under_3x3",
         [](SavedRun& r) {
             r.rows = 2;
             // Changed together with `rows`, so that the size and the picture agree and the side
             // under 3 is what gets refused.
             r.torig = pattern_image(2, 9);
         }},
        {"no_pass_yet", [](SavedRun& r) { r.iteration = 0; }},
        {"snapshot_past_ten", [](SavedRun& r) { r.snapshot_index = 11; }},
        {"clock_after_the_elapsed_time", [](SavedRun& r) { r.last_time = r.elapsed + 1; }},
        {"generator_past_its_block", [](SavedRun& r) { r.rng.taken = 625; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedRun run = sample_run();
        c.change(run);
        SavedRun in;
        std::uint32_t version = 0;
        // The run is changed before encoding, so its length and checksum are right for the changed
        // content, and the refusal has to come from the checks on the content.
        EXPECT_EQ(decode_saved_run(encode(run), in, version), StateProblem::malformed);
    }
}

TEST(SavedStateTest, ReasonsAreSpanishAndNameWhatTheyNeed) {
    EXPECT_EQ(state_problem_text(StateProblem::truncated, 0, "a.jpg"),
              "está truncado (incompleto)");
    EXPECT_EQ(state_problem_text(StateProblem::other_version, 7, "a.jpg"),
              "es de la versión 7 del formato y este programa lee la versión " +
                  std::to_string(kStateFormatVersion));
    EXPECT_EQ(state_problem_text(StateProblem::changed_picture, 0, "a.jpg"),
              "es de la imagen 'a.jpg', que ha cambiado desde que se guardó");
}

TEST(SavedStateTest, ThePictureDigestFollowsEveryByte) {
    ScopedTempDir dir;
    write_file("a.pgm", "P5\n3 3\n255\nabcdefghi");
    // Same length as a.pgm and different in the last byte alone, so the digests can differ only
    // through the hash.
    write_file("b.pgm", "P5\n3 3\n255\nabcdefghj");
    PictureDigest a, again, b;
    ASSERT_TRUE(digest_picture_file("a.pgm", a));
    ASSERT_TRUE(digest_picture_file("a.pgm", again));
    ASSERT_TRUE(digest_picture_file("b.pgm", b));
    EXPECT_EQ(a, again);
    EXPECT_FALSE(a == b);
    // 3 + 4 + 4 bytes of header lines and 9 pixels.
    EXPECT_EQ(a.bytes, 20u);
    EXPECT_FALSE(digest_picture_file("missing.pgm", b));
    // Nothing but a regular file is read, and nothing waits: a FIFO without a writer, a
    // device that never ends, a folder.
    ASSERT_EQ(mkfifo("fifo.pgm", 0600), 0);
    std::filesystem::create_symlink("/dev/zero", "zero.pgm");
    std::filesystem::create_directory("folder.pgm");
    for (const char* name : {"fifo.pgm", "zero.pgm", "folder.pgm"}) {
        EXPECT_FALSE(digest_picture_file(name, b)) << name;
    }
}

TEST(SavedStateTest, ReadingAFileTellsAMissingOneFromADamagedOne) {
    ScopedTempDir dir;
    SavedRun in;
    std::uint32_t version = 0;
    EXPECT_EQ(read_saved_run("tarnix.estado", in, version), StateProblem::missing);
    std::string bytes = encode(sample_run());
    write_file("tarnix.estado", bytes);
    EXPECT_EQ(read_saved_run("tarnix.estado", in, version), StateProblem::none);
    EXPECT_EQ(in.iteration, 321u);
    write_file("tarnix.estado", bytes.substr(0, bytes.size() - 1));
    // `in` still holds the state read before, so the outcome has to be taken from the returned
    // problem, not from the contents of `in`.
    EXPECT_EQ(read_saved_run("tarnix.estado", in, version), StateProblem::truncated);
    // Damaged, it is still a state of the program's; a text under its name is not.
    EXPECT_TRUE(is_state_file("tarnix.estado"));
    // These files are told apart by how they begin, not by their name: the truncated state above
    // keeps its opening, and this text has none.
    write_file("tarnix.estado", "notas del usuario");
    EXPECT_FALSE(is_state_file("tarnix.estado"));
    EXPECT_FALSE(is_state_file("missing.estado"));
}

// A state file is input from anyone: only a regular file is read, never through a link,
// and its length is judged before anything as large is taken; a FIFO does not make the
// reader wait nor a device make it read without end.
TEST(SavedStateTest, OnlyARegularFileOfAFittingLengthIsRead) {
    ScopedTempDir dir;
    const std::string bytes = encode(sample_run());
    write_file("good.estado", bytes);
    ASSERT_EQ(mkfifo("fifo.estado", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "zero.estado");
    std::filesystem::create_symlink("good.estado", "link.estado");
    std::filesystem::create_directory("folder.estado");
    // A regular file used as a folder in "file/tarnix.estado" below: opening that path fails with
    // ENOTDIR, not ENOENT, so it must read as unreadable and not as missing.
    write_file("file", "");
    // The opening of a state as long as the file, with nothing in it: far larger than the
    // memory there is, and taking no room on the disk.
    std::string huge = bytes.substr(0, 20);
    const std::uint64_t length = 1ULL << 42;
    for (int i = 0; i < 8; ++i) {
        // Bytes 12 to 19 of the opening hold the file's length, lowest byte first. For 2^42 they
        // are zero except the sixth, huge[17], which is 2^42 >> 40 = 4.
        huge[12 + i] = static_cast<char>(length >> (8 * i));
    }
    write_file("huge.estado", huge);
    // Extends the file with a hole to exactly the length its opening states. The two agree, so it
    // cannot be refused as truncated or malformed, and the size itself has to be judged before
    // memory is taken for it.
    ASSERT_EQ(truncate("huge.estado", static_cast<off_t>(length)), 0);
    write_file("longer.estado", bytes + "x");
    // Only the first 8 bytes are replaced; the rest is a good state, so the refusal rests on that
    // opening mark.
    write_file("zeroed.estado", std::string(8, '\0') + bytes.substr(8));

    const struct {
        const char* path;
        StateProblem problem;
    } cases[] = {
        {"good.estado", StateProblem::none},
        {"fifo.estado", StateProblem::not_regular},
        {"zero.estado", StateProblem::not_regular},
        {"link.estado", StateProblem::not_regular},
        {"folder.estado", StateProblem::not_regular},
        {"file/tarnix.estado", StateProblem::unreadable},
        {"huge.estado", StateProblem::too_large},
        {"longer.estado", StateProblem::malformed},
        {"zeroed.estado", StateProblem::not_a_state},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SavedRun in;
        std::uint32_t version = 0;
        EXPECT_EQ(read_saved_run(c.path, in, version), c.problem);
    }
    // Every length short of the 20-byte opening, the empty file included. What is there matches
    // the start of a state, so it reads as truncated and not as some other kind of file.
    for (int n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        write_file("short.estado", bytes.substr(0, n));
        SavedRun in;
        std::uint32_t version = 0;
        EXPECT_EQ(read_saved_run("short.estado", in, version), StateProblem::truncated);
    }
}

}  // namespace
