// Whole runs and their steps, in temporary directories, with a clock the test sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ga/fast_population.h"
#include "ga/genetic.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"
#include "report/error_plot.h"
#include "test_support.h"

namespace {

// Shared by all runs in these tests. The RunTest constructor puts it back to 1000, so a test that
// moves it does not affect the next; SeparateRun leaves it as it is.
std::time_t fake_now = 1000;
std::time_t fake_clock() {
    return fake_now;
}

// A run beside the fixture's, with a log, generator, clock and population of its own.
struct SeparateRun {
    explicit SeparateRun(std::uint32_t seed) : run(log, seed) { run.clock = fake_clock; }
    // Must stay declared before run: members are built in declaration order, whatever the
    // initialiser list says, and run's constructor is handed this log.
    Log log{"logfile.txt", nullptr};
    RunState run;
    Population population;
};

class RunTest : public testing::Test {
  protected:
    RunTest() : log_("logfile.txt", nullptr), run_(log_, 2024) {
        run_.clock = fake_clock;
        fake_now = 1000;
        cfg_.image_file = "input.pgm";
        cfg_.pop_size = 6;
        cfg_.max_iter = 10;
        write_pgm("input.pgm", pattern_image(6, 8));
    }

    // Initialises and runs to the end; the log of the run alone (after initialisation).
    int run_all(std::string* run_log = nullptr) {
        // The console is captured from before initialisation until finish(), whose result is kept
        // in stderr_ so that a test can look at the error output afterwards.
        QuietConsole quiet;
        EXPECT_EQ(init_population(cfg_, run_, population_), 0);
        // Length of the log once initialisation has written its part. Cutting the final text here
        // leaves only what run_generations wrote.
        const std::size_t init_length = read_file("logfile.txt").size();
        int status = run_generations(population_, run_);
        stderr_ = quiet.finish();
        if (run_log != nullptr) {
            *run_log = read_file("logfile.txt").substr(init_length);
        }
        return status;
    }

    // Declared first, so the directory is set up before log_ opens its relative file name and is
    // destroyed last, after the log.
    ScopedTempDir dir_;
    Log log_;
    RunState run_;
    Config cfg_;
    Population population_;
    std::string stderr_;
};

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(RunTest, TheLogShowsTheLargestLimitAndIterationsWhole) {
    cfg_.max_iter = 4294967295u;  // "-1" on the command line
    QuietConsole quiet;
    ASSERT_EQ(init_population(cfg_, run_, population_), 0);
    const std::size_t init_length = read_file("logfile.txt").size();
    // Jumping the iteration count skips pass 1, which normally starts the clock, so the start time
    // is set by hand. With the fake time at 1001 a second has passed, and the per-second line is
    // written as well as the snapshot's.
    start_clock(population_, 1000);
    // The pass adds one and lands exactly on the limit, 4294967295. One more increment would wrap
    // a 32-bit count to 0. A signed conversion when printing would show -1, which the whole-number
    // texts below would catch.
    population_.iteration = 4294967294u;  // the last pass is next
    fake_now = 1001;
    ASSERT_EQ(run_generations(population_, run_), 0);
    quiet.finish();
    const std::string text = read_file("logfile.txt").substr(init_length);
    // The second's line and the snapshot's.
    EXPECT_EQ(count_of(text, "--Iteraci\xF3n 4294967295   mejor mse: "), 2) << text;
    // The expected texts are Latin-1 bytes, not UTF-8: \xF3 and \xED are single accented letters.
    // A hex escape swallows any hex digits after it, so a text with a letter from a to f right
    // behind one must be split into two literals.
    EXPECT_EQ(count_of(text, "--Se alcanz\xF3 el l\xEDmite de 4294967295 iteraciones\n"), 1)
        << text;
    EXPECT_EQ(count_of(read_file("vista.htm"), "Max iteraciones: <b>4294967295</b>"), 1);
}

TEST_F(RunTest, OnePassRunTakesOneSnapshotAndBreedsNothing) {
    // Limit 0 also gives one pass, since the limit is tested only after a pass has been evaluated:
    // iteration 1 is already past it.
    for (std::uint32_t limit : {1u, 0u}) {
        cfg_.max_iter = limit;
        SeparateRun separate(5);
        QuietConsole quiet;
        ASSERT_EQ(init_population(cfg_, separate.run, separate.population), 0);
        const std::size_t init_length = read_file("logfile.txt").size();
        ASSERT_EQ(run_generations(separate.population, separate.run), 0);
        quiet.finish();
        const std::string text = read_file("logfile.txt").substr(init_length);
        EXPECT_EQ(text.rfind("--Iteraci\xF3n 1   mejor mse: ", 0), 0u) << text;
        // The fake clock stands still, so the time used is zero. The expected speed is then
        // 1.000000 for the single pass, not a division by zero.
        const std::string tail =
            "Escribiendo fichero log\n"
            "--------------------------------------------------------\n"
            "--Se alcanz\xF3 el l\xEDmite de " +
            std::to_string(limit) +
            " iteraciones\n"
            "Tiempo empleado: 0m:0s\n"
            "Velocidad media global: 1.000000 iteraciones/segundo\n"
            "Escribiendo a disco el mejor ajuste: best.jpg\n"
            "Escribiendo fichero log\n"
            "Liberando memoria de poblaci\xF3n\n";
        // The min keeps the start at 0 when the log is shorter than the tail. Without it the
        // unsigned subtraction would wrap and substr would throw instead of letting the comparison
        // fail with the text shown.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
        for (const char* file :
             {"0.jpg", "t0.jpg", "error.jpg", "best.jpg", "best.tif", "vista.htm"}) {
            EXPECT_TRUE(file_exists(file)) << file;
        }
        EXPECT_FALSE(file_exists("1.jpg"));
        const std::string page = read_file("vista.htm");
        EXPECT_EQ(count_of(page, "refresh"), 0);
        EXPECT_EQ(count_of(page, "<img src=\"0.jpg\">"), 1);
        EXPECT_EQ(count_of(page, "Total cruces: 0<"), 1) << "no breeding";
        // Removed so that the run with limit 0 has to write its own first snapshot and cannot pass
        // on the one left by limit 1.
        std::filesystem::remove("0.jpg");
    }
}

TEST_F(RunTest, TenIterationLimitSnapshotsEveryPass) {
    std::string text;
    ASSERT_EQ(run_all(&text), 0);
    // Snapshot names count from 0 while passes count from 1, so pass 10 writes 9.jpg and t9.jpg.
    for (int d = 0; d <= 9; ++d) {
        EXPECT_TRUE(file_exists(std::to_string(d) + ".jpg")) << d;
        EXPECT_TRUE(file_exists("t" + std::to_string(d) + ".jpg")) << d;
    }
    // The clock does not move during this run, so no per-second lines appear and each of the ten
    // matches belongs to a snapshot.
    EXPECT_EQ(count_of(text, "mejor mse"), 10);
    EXPECT_EQ(count_of(text, "Escribiendo fichero log"), 11);  // ten snapshots, the end
    const std::string page = read_file("vista.htm");
    EXPECT_EQ(count_of(page, "<img src=\"9.jpg\">"), 1);
    EXPECT_EQ(count_of(page, "<img src=\"t9.jpg\">"), 1);
    EXPECT_EQ(count_of(page, "<img src=\"best.jpg\">"), 1);
    EXPECT_EQ(population_.chrom.size(), 0u) << "released";
}

TEST_F(RunTest, ToleratedErrorEndsTheRunUnlessTheLimitComesFirst) {
    // High enough for the first evaluation to fall below it, so the run ends at pass 1 although
    // the limit would allow five.
    cfg_.tolerated_error = 1e9;
    cfg_.max_iter = 5;
    std::string text;
    ASSERT_EQ(run_all(&text), 0);
    EXPECT_EQ(count_of(text, "mejor mse"), 1);
    EXPECT_EQ(count_of(text, "l\xEDmite"), 0);
    // The log says why the run ended, with the error reached.
    EXPECT_EQ(count_of(text,
                       "--Se alcanz\xF3 el error tolerado 1000000000.000000 en la "
                       "iteraci\xF3n 1 (mejor ajuste: "),
              1)
        << text;
    // The page shows the tolerated error with two decimals, where the log has six.
    EXPECT_EQ(count_of(read_file("vista.htm"),
                       "--Se alcanz\xF3 el error tolerado 1000000000.00 en la iter 1<br>"),
              1);
}

TEST_F(RunTest, SameSeedSameRun) {
    cfg_.max_iter = 30;
    cfg_.chrom_mode = 2;
    // Raised so that crossovers and mutations take place and draw random numbers. Two runs without
    // breeding could agree even if the operators were not repeatable.
    for (double& p : cfg_.p_cross) {
        p = 0.3;
    }
    cfg_.p_mut[0] = cfg_.p_mut[1] = 0.4;
    ASSERT_EQ(run_all(), 0);
    // Kept in memory because the second run writes to the same file names in the same directory.
    const std::string first_log = read_file("logfile.txt");
    const std::string first_tif = read_file("best.tif");
    const std::string first_page = read_file("vista.htm");
    EXPECT_NE(count_of(first_page, "Total cruces: 0<"), 1) << "operators ran";

    // Same seed as the fixture's run, and fake_now is still 1000, so the times and speeds in the
    // log and the page must match as well.
    SeparateRun again(2024);
    QuietConsole quiet;
    ASSERT_EQ(init_population(cfg_, again.run, again.population), 0);
    ASSERT_EQ(run_generations(again.population, again.run), 0);
    quiet.finish();
    EXPECT_EQ(read_file("logfile.txt"), first_log);
    EXPECT_EQ(read_file("best.tif"), first_tif);
    EXPECT_EQ(read_file("vista.htm"), first_page);
}

// Every file a run writes, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
    // The map orders the files by name, as a directory iterator gives no fixed order.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
}

// Runs the whole program's run with a population of kind P in a directory of its own.
template <class P>
std::map<std::string, std::string> run_in(const std::string& dir, const Config& cfg,
                                          const GrayImage& input, std::uint32_t seed) {
    std::filesystem::create_directory(dir);
    const auto previous = std::filesystem::current_path();
    // The run uses relative file names, so the working directory decides where its output goes. It
    // is restored below before files_in, because dir is itself relative to the previous directory.
    std::filesystem::current_path(dir);
    write_pgm("input.pgm", input);
    {
        // The inner block ends the log's life before the files are read back, so the comparison
        // sees the finished log and not one still open.
        Log log("logfile.txt", nullptr);
        RunState run(log, seed);
        run.clock = fake_clock;
        P population;
        QuietConsole quiet;
        // EXPECT and not ASSERT: the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(init_population(cfg, run, population), 0);
        EXPECT_EQ(run_generations(population, run), 0);
    }
    std::filesystem::current_path(previous);
    return files_in(dir);
}

TEST_F(RunTest, FastAndPlainPopulationsWriteTheSameFiles) {
    struct Case {
        int compare_mode, chrom_mode, distortion_mode;
        StartKind start = StartKind::random;
    } cases[] = {{0, 0, 0},
                 {1, 2, 1},
                 {2, 1, 0},
                 {0, 2, 0, StartKind::reference},
                 {1, 2, 0, StartKind::filters},
                 {0, 0, 1, StartKind::filters}};
    cfg_.max_iter = 40;
    for (double& p : cfg_.p_cross) {
        p = 0.3;
    }
    cfg_.p_mut[0] = cfg_.p_mut[1] = 0.4;
    for (const Case& k : cases) {
        cfg_.compare_mode = k.compare_mode;
        cfg_.chrom_mode = k.chrom_mode;
        cfg_.distortion_mode = k.distortion_mode;
        cfg_.options.start = k.start;
        // A start from the reference is already below the default tolerance.
        cfg_.tolerated_error = k.start == StartKind::random ? Config().tolerated_error : -1.0;
        // Gives each case directories of its own, as create_directory would leave the files of an
        // earlier case in place. The first case has the digits 000, followed by its start word.
        const std::string name = std::to_string(k.compare_mode) + std::to_string(k.chrom_mode) +
                                 std::to_string(k.distortion_mode) + start_word(k.start);
        const auto plain = run_in<Population>("plain" + name, cfg_, pattern_image(13, 17), 77);
        const auto fast = run_in<FastPopulation>("fast" + name, cfg_, pattern_image(13, 17), 77);
        EXPECT_EQ(plain.size(), 28u)
            << "the input, the log, the page, 24 pictures and the input's PNG copy";
        // Equal sizes, together with finding every plain name among the fast files below, prove
        // that both runs wrote the same set of names.
        ASSERT_EQ(fast.size(), plain.size());
        for (const auto& [file, bytes] : plain) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print whole binary pictures on a
            // difference.
            EXPECT_TRUE(fast.at(file) == bytes) << file << " differs, case " << name;
        }
    }
}

TEST_F(RunTest, BestTifThatCannotBeCreatedEndsWithStatusOne) {
    // A directory with something in it takes the name best.tif, so it can neither be opened as a
    // file for writing nor be removed as an empty directory.
    std::filesystem::create_directories("best.tif/occupied");
    cfg_.max_iter = 2;
    std::string text;
    EXPECT_EQ(run_all(&text), 1);
    // The log stops at the line announcing the best picture: the closing log and release lines of
    // a normal end do not follow.
    EXPECT_TRUE(text.ends_with("\nEscribiendo a disco el mejor ajuste: best.jpg\n")) << text;
    EXPECT_NE(stderr_.find("cviptotiff: error opening TIFF file\n"), std::string::npos);
}

TEST_F(RunTest, ClockMessagesOncePerSecondAndOneEstimate) {
    QuietConsole quiet;
    cfg_.max_iter = 100;
    ASSERT_EQ(init_population(cfg_, run_, population_), 0);
    const std::size_t init_length = read_file("logfile.txt").size();
    // Seconds seen by passes 1..8: the first pass starts the clock at 1000.
    const std::time_t seconds[] = {1000, 1000, 1001, 1001, 1003, 1006, 1007, 1009};
    for (std::time_t now : seconds) {
        fake_now = now;
        // These two calls are made in the order a pass needs: the evaluation advances the count
        // and finds the errors, then the step reports on them. No breeding happens between passes
        // here.
        evaluation_pass(population_, run_);
        iteration_step(population_, run_);
    }
    quiet.finish();
    const std::string text = read_file("logfile.txt").substr(init_length);
    // Once a second, with the best error; the snapshot of pass 1 adds the worst one.
    EXPECT_EQ(count_of(text, "--Iteraci\xF3n 3   mejor mse: "), 1);
    EXPECT_EQ(count_of(text, "--Iteraci\xF3n 5   mejor mse: "), 1);
    EXPECT_EQ(count_of(text, "--Iteraci\xF3n 6   mejor mse: "), 1);
    // Pass 2 shares second 1000 with pass 1, and pass 4 shares 1001 with pass 3, so neither writes
    // a line.
    EXPECT_EQ(count_of(text, "mejor mse: "), 6) << text;  // passes 3, 5, 6, 7, 8 and 1
    EXPECT_EQ(count_of(text, ", peor mse: "), 1) << text;
    // The estimate comes once, at pass 6 (6 s after the start): 1 it/s.
    EXPECT_EQ(count_of(text,
                       "Quedan 94.000000 segundos para terminar (1.566667 minutos)\n"
                       "Velocidad media: 1.000000 iteraciones/segundo\n"),
              1)
        << text;
    EXPECT_EQ(count_of(text, "Quedan"), 1);
}

TEST_F(RunTest, SnapshotCadenceFollowsTheLimit) {
    struct Case {
        std::uint32_t max_iter;
        std::uint32_t resume_after;  // where the count jumps to after pass 1; 0 for none
        std::vector<std::uint32_t> passes;
    } cases[] = {
        {1000, 0, {1, 101, 201, 301, 401, 501, 601, 701, 801, 901}},
        {5, 0, {1, 2, 3, 4, 5}},
        {4294967295u, 0, {1}},  // the product wraps: the next snapshot is far away
        // Past the first tenth, the wrapped products make every later snapshot due at
        // once; the run still takes ten of them, named 0 to 9, and no more.
        {4294967295u,
         429496728,
         {1, 429496730, 429496731, 429496732, 429496733, 429496734, 429496735, 429496736, 429496737,
          429496738}},
    };
    for (const Case& k : cases) {
        cfg_.max_iter = k.max_iter;
        cfg_.pop_size = 1;
        SeparateRun separate(1);
        RunState& run = separate.run;
        Population& p = separate.population;
        QuietConsole quiet;
        ASSERT_EQ(init_population(cfg_, run, p), 0);
        std::vector<std::uint32_t> seen;
        // Capped at 1000 passes, since the largest limit could not be run through. In the resumed
        // case this still offers hundreds of passes after the tenth snapshot in which an eleventh
        // would show up.
        for (std::uint32_t pass = 1; pass <= std::min<std::uint32_t>(k.max_iter, 1000); ++pass) {
            if (pass == 2 && k.resume_after != 0) {
                // The evaluation adds one, so pass 2 becomes 429496729, a tenth of the limit
                // rounded down, and takes no snapshot. Pass 3 becomes 429496730 and is the first
                // one due.
                p.iteration = k.resume_after;
            }
            evaluation_pass(p, run);
            const int before = run.snapshot_index;
            iteration_step(p, run);
            // A changed index is the sign that iteration_step took a snapshot; the iteration it
            // happened at is then recorded.
            if (run.snapshot_index != before) {
                seen.push_back(p.iteration);
            }
        }
        quiet.finish();
        EXPECT_EQ(seen, k.passes) << k.max_iter;
        // The colon follows 9 in ASCII, so a one-character name made from '0' plus the index would
        // be ":" at index 10, the mark of an eleventh snapshot.
        EXPECT_FALSE(std::filesystem::exists(":.jpg"));
    }
}

TEST_F(RunTest, EvaluationKeepsTheFirstOfEqualBestsAndTheWorstOfThisPass) {
    QuietConsole quiet;
    ASSERT_EQ(init_population(cfg_, run_, population_), 0);
    quiet.finish();
    // Chromosomes 2 and 4 equal the reference; chromosome 5 is far from it.
    population_.chrom[2].im = population_.torig.im;
    population_.chrom[4].im = population_.torig.im;
    GrayImage far = population_.torig.im;
    for (std::size_t i = 0; i < far.band_size(); ++i) {
        // Inverts each pixel, for example 10 to 245, so the picture keeps its size but not its
        // match with the reference.
        far.band(0)[i] = static_cast<std::uint8_t>(255 - far.band(0)[i]);
    }
    population_.chrom[5].im = far;
    population_.worst_fitness = 1e9;  // nothing of an earlier pass enters
    cfg_.eval_function = 1;
    evaluation_pass(population_, run_);
    // Chromosome 4 has the same error of 0, so a later equal must not replace an earlier best: the
    // comparison has to be strict.
    EXPECT_EQ(population_.best, 2u);
    EXPECT_EQ(population_.chrom[2].fitness, 0.0);
    EXPECT_EQ(population_.worst_fitness, population_.chrom[5].fitness);
    EXPECT_EQ(population_.iteration, 1u);
    EXPECT_EQ(population_.start_time, 1000);
}

TEST_F(RunTest, StopTestChecksTheLimitFirst) {
    // Expected results: -1 when the limit is reached, 1 when the error is below the tolerance, 0
    // to go on. The first case meets both conditions and must give -1. In the fourth the error
    // equals the tolerance, 0.5, which is not enough to stop.
    struct Case {
        std::uint32_t iteration, max_iter;
        double fitness, tolerated;
        int expected;
    } cases[] = {
        {1, 1, 0.0, 0.5, -1}, {1, 0, 1.0, 0.5, -1}, {3, 10, 0.4, 0.5, 1},
        {3, 10, 0.5, 0.5, 0}, {9, 10, 0.6, 0.5, 0}, {10, 10, 0.6, 0.5, -1},
    };
    for (const Case& k : cases) {
        Population p;
        p.chrom.resize(1);
        p.chrom[0].fitness = k.fitness;
        p.iteration = k.iteration;
        p.max_iter = k.max_iter;
        p.tolerated_error = k.tolerated;
        EXPECT_EQ(stop_test(p, best_fitness(p)), k.expected) << k.iteration << "/" << k.max_iter;
    }
}

// Builds a population with one small picture for each given error. The best index is not set here,
// so a test whose best is not the first chromosome must set it before selecting.
Population selection_population(std::vector<double> fitness) {
    Population p;
    p.pop_size = static_cast<std::uint32_t>(fitness.size());
    for (std::size_t i = 0; i < fitness.size(); ++i) {
        Chromosome c{create_image(3, 3)};
        set_pixel(c.im, 1, 1, static_cast<int>(i));  // marks where a copy came from
        c.fitness = fitness[i];
        p.chrom.push_back(std::move(c));
    }
    p.orig.im = pattern_image(3, 3);
    p.torig.im = pattern_image(3, 3);
    // This count, the iteration and the two reference pictures are marks: selection replaces the
    // chromosomes and must leave the rest of the population as it was.
    p.cross_count[2] = 7;
    p.iteration = 4;
    return p;
}

std::vector<int> origins(const Population& p) {
    std::vector<int> out;
    for (const Chromosome& c : p.chrom) {
        out.push_back(get_pixel(c.im, 1, 1));
    }
    return out;
}

TEST(SelectionTest, BestFirstThenTheWheel) {
    Population p = selection_population({4.0, 1.0, 0.5, 2.0});
    p.best = 2;
    Random rng(10);
    // A copy of the generator taken before selection, so that it yields the same draws and the
    // expected picks can be worked out independently.
    Random peek = rng;
    select_population(p, rng);
    std::vector<int> got = origins(p);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 2);
    // Weights 1/f: 0.25, 1, 2, 0.5; running sums 0.25, 1.25, 3.25, 3.75.
    const double sums[] = {0.25, 1.25, 3.25, 3.75};
    // Place 0 goes to the best without a draw, so four places use three draws. A draw of 16384
    // gives x = 0.5 * 3.75 = 1.875, which is above 0.25 and 1.25 but not 3.25, so chromosome 2 is
    // picked. All weights and sums are exact in binary, so rounding cannot shift a pick.
    for (int i = 1; i < 4; ++i) {
        const double x = peek.next() / 32768.0 * 3.75;
        int j = 0;
        while (x > sums[j]) {
            ++j;
        }
        EXPECT_EQ(got[i], j) << i;
    }
    EXPECT_EQ(p.cross_count[2], 7);
    EXPECT_EQ(p.iteration, 4u);
    EXPECT_EQ(p.orig.im, pattern_image(3, 3));
    const double fitness[] = {4.0, 1.0, 0.5, 2.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.chrom[i].fitness, fitness[got[i]]) << "copies keep their source's fitness";
    }
}

TEST(SelectionTest, PopulationOfOneDrawsNothing) {
    Population p = selection_population({0.7});
    Random rng(3);
    Random untouched = rng;
    select_population(p, rng);
    EXPECT_EQ(origins(p), std::vector<int>{0});
    // Equal next values show that selection left the generator where it was. An extra draw would
    // change everything that follows in a seeded run.
    EXPECT_EQ(rng.next(), untouched.next());
}

TEST(SelectionTest, PerfectCandidatesMakeTheWeightsInfinite) {
    // From chromosome 1 on the sums are infinite: every draw picks 1, except the draw 0,
    // which gives 0 x infinity (not a number) and so picks chromosome 0.
    Population p = selection_population({0.5, 0.0, 0.0, 0.25, 0.1});
    p.best = 1;
    Random rng(6);
    std::vector<int> expected = {1};
    Random peek = rng;
    for (int i = 1; i < 5; ++i) {
        expected.push_back(peek.next() == 0 ? 0 : 1);
    }
    select_population(p, rng);
    EXPECT_EQ(origins(p), expected);
}

// The plot's state and a one-chromosome population whose best has `fitness` at
// `iteration` of `max_iter`, with the tolerated error 0.02.
class ErrorPlotTest : public testing::Test {
  protected:
    ErrorPlotTest() : log_("", nullptr), run_(log_, 1) {
        run_.plot.image = new_plot_image();
        population_.chrom.resize(1);
        population_.tolerated_error = 0.02;
    }

    // Returns a reference to the plot's own image, so a variable bound to one result also shows
    // later draws. A test that needs the earlier state must copy it.
    const GrayImage& draw(std::uint32_t iteration, std::uint32_t max_iter, double fitness) {
        population_.iteration = iteration;
        population_.max_iter = max_iter;
        population_.chrom[0].fitness = fitness;
        draw_error_plot(run_.plot, run_view(population_));
        return run_.plot.image;
    }

    Log log_;
    RunState run_;
    Population population_;
};

TEST_F(ErrorPlotTest, FrameToleranceLineAndDots) {
    const GrayImage& plot = draw(1, 1000, 0.15);
    EXPECT_EQ(run_.plot.ref, 0.15);
    EXPECT_EQ(get_pixel(plot, 1, 0), 100) << "the first dot, on the frame";
    EXPECT_EQ(get_pixel(plot, 199, 200), 0);
    EXPECT_EQ(get_pixel(plot, 0, 200), 0);
    EXPECT_EQ(get_pixel(plot, 100, 399), 0);
    // The expected rows fit 200 minus the whole part of 199 * error / reference. For the
    // tolerance, 199 * 0.02 / 0.15 = 26.5, so row 174; the first error equals the reference and
    // lands on row 1.
    EXPECT_EQ(get_pixel(plot, 174, 0), 200) << "the tolerance line covers the frame";
    EXPECT_EQ(get_pixel(plot, 174, 250), 200);
    EXPECT_EQ(get_pixel(plot, 50, 50), 255);
    // Exactly one full row of 400 pixels has the tolerance colour, so no dot has broken the line
    // and nothing else uses that value.
    EXPECT_EQ(std::count(plot.band(0), plot.band(0) + plot.band_size(), 200), 400);

    draw(1000, 1000, 0.075);  // half the reference: row 200 - 99
    // The last iteration belongs in the last column, 399, and not one past the edge.
    EXPECT_EQ(get_pixel(plot, 101, 399), 100);
    const GrayImage before = plot;
    draw(500, 1000, 0.15 * 1.01);  // above the chart: no dot
    EXPECT_EQ(plot, before);
}

TEST_F(ErrorPlotTest, ZeroReferenceLeavesTheEmptyFrame) {
    const GrayImage& plot = draw(1, 10, 0.0);
    // The frame is two rows of 400 and two columns of 198, the corners being counted once: 1196
    // pixels. Together with the white ones this makes up all 80000, so neither a dot nor a
    // tolerance line was drawn from a ratio to zero.
    EXPECT_EQ(std::count(plot.band(0), plot.band(0) + plot.band_size(), 0), 2 * 400 + 2 * 198);
    EXPECT_EQ(std::count(plot.band(0), plot.band(0) + plot.band_size(), 255),
              200 * 400 - (2 * 400 + 2 * 198));
}

}  // namespace
