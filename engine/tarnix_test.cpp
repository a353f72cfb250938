// How a run's end settles the exit status: memory running out during the run and
// result files that could not be written.
#include "tarnix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>

#include "ga/genetic.h"
#include "ga/plain_population.h"
#include "run.h"
#include "test_support.h"

namespace {

// A clock that runs out of memory on its fourth reading: the third iteration's step.
int clock_readings = 0;
// The counter goes up before the comparison, so readings one to three return 1000, the fourth
// throws, and later ones return 1000 again.
std::time_t clock_out_of_memory() {
    if (++clock_readings == 4) {
        throw std::bad_alloc();
    }
    return 1000;
}

std::time_t still_clock() {
    return 1000;
}

class RunToEndTest : public testing::Test {
  protected:
    RunToEndTest() : log_("logfile.txt", nullptr), run_(log_, 77) {
        run_.clock = still_clock;
        cfg_.image_file = "input.pgm";
        cfg_.pop_size = 4;
        cfg_.max_iter = 10;
        write_pgm("input.pgm", pattern_image(6, 8));
    }

    int run() {
        QuietConsole quiet;
        // EXPECT_EQ, not ASSERT_EQ: the latter returns without a value, which a function returning
        // int does not allow.
        EXPECT_EQ(init_population(cfg_, run_, population_), 0);
        return run_to_end(population_, run_);
    }

    std::string last_log_line() {
        const std::string text = read_file("logfile.txt");
        // The search starts before the final newline, or it would find that one and return
        // nothing. For "a\nb\n" (4 characters) it starts at 2, finds the newline at 1 and returns
        // "b\n"; a single line gives npos and comes back whole.
        const std::size_t start = text.rfind('\n', text.size() - 2);
        return text.substr(start == std::string::npos ? 0 : start + 1);
    }

    // Members are built in this order: the temporary folder is current before log_ gets its
    // relative file name, and run_ takes a log_ that already exists. The folder is destroyed last.
    ScopedTempDir dir_;
    Log log_;
    RunState run_;
    Config cfg_;
    Population population_;
};

TEST_F(RunToEndTest, MemoryRunningOutDuringTheRunEndsWithMinusOneAndSaysWhen) {
    // The counter is global and would keep its count if the test were repeated in one process.
    clock_readings = 0;
    run_.clock = clock_out_of_memory;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(last_log_line(), "Error, memoria insuficiente en la iteraci\xF3n 3\n");
    EXPECT_TRUE(population_.chrom.empty()) << "the chromosomes are let go";
}

TEST_F(RunToEndTest, ResultFilesThatCouldNotBeWrittenEndWithOneAndAreNamedLast) {
    struct Case {
        std::vector<std::string> occupied;  // names taken by folders the run cannot replace
        int status;
        std::string last_line;
    } cases[] = {
        {{}, 0, "Liberando memoria de poblaci\xF3n\n"},
        {{"torig.jpg"}, 1, "Error, no se pudo escribir el fichero 'torig.jpg'\n"},
        {{"4.jpg"}, 1, "Error, no se pudo escribir el fichero '4.jpg'\n"},
        {{"t9.jpg"}, 1, "Error, no se pudo escribir el fichero 't9.jpg'\n"},
        {{"error.jpg"}, 1, "Error, no se pudo escribir el fichero 'error.jpg'\n"},
        {{"vista.htm"}, 1, "Error, no se pudo escribir el fichero 'vista.htm'\n"},
        {{"best.jpg", "0.jpg"},
         1,
         "Error, no se pudieron escribir los ficheros '0.jpg', 'best.jpg'\n"},
        // best.tif keeps its own rule: status 1 and nothing after it.
        {{"best.tif"}, 1, "Escribiendo a disco el mejor ajuste: best.jpg\n"},
    };
    for (const Case& k : cases) {
        // Each case has its own folder, so no file from an earlier case is left in the way; the
        // picture is written again because the fixture's copy is elsewhere.
        ScopedTempDir dir;
        write_pgm("input.pgm", pattern_image(6, 8));
        for (const std::string& name : k.occupied) {
            // The child folder leaves the named folder non-empty, so a plain remove cannot clear
            // it away.
            std::filesystem::create_directories(name + "/occupied");
        }
        Log log("logfile.txt", nullptr);
        RunState run(log, 77);
        run.clock = still_clock;
        Population population;
        QuietConsole quiet;
        ASSERT_EQ(init_population(cfg_, run, population), 0);
        EXPECT_EQ(run_to_end(population, run), k.status) << k.last_line;
        // Capture ends here so that a mismatch in the check below reaches the test's output.
        quiet.finish();
        EXPECT_EQ(last_log_line(), k.last_line);
    }
}

TEST(NoteWriteTest, AFileStaysListedUntilALaterWriteOfItSucceeds) {
    Log log("logfile.txt", nullptr);
    RunState run(log, 1);
    note_write(run, -1, "vista.htm");
    note_write(run, -1, "3.jpg");
    // A repeated failure adds no second entry and keeps the name's first place.
    note_write(run, -1, "vista.htm");
    note_write(run, 0, "t3.jpg");
    EXPECT_EQ(run.unwritten, (std::vector<std::string>{"vista.htm", "3.jpg"}));
    note_write(run, 0, "vista.htm");  // the final page made it after all
    EXPECT_EQ(run.unwritten, std::vector<std::string>{"3.jpg"});
}

}  // namespace
