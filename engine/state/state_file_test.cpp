// The state's files: the newest and the previous one kept as states are written, the
// previous one taken when the newest is bad, and nothing changed by reading.
#include "state/state_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "test_support.h"

namespace {

// A small state whose iteration tells which it is.
std::string state_bytes(std::uint32_t iteration) {
    SavedRun run;
    run.config.pop_size = 2;
    run.iteration = iteration;
    run.elapsed = 10;
    run.rows = 3;
    run.cols = 4;
    run.torig = GrayImage(3, 4);
    run.slot = {0, 0};
    run.pictures = 1;
    std::string bytes;
    encode_saved_run(
        run, [](std::uint32_t, std::uint8_t* px) { std::memset(px, 255, 12); }, bytes);
    return bytes;
}

// The iteration of the state in `path`, or 0 when it cannot be read.
std::uint32_t iteration_in(const std::string& path) {
    SavedRun run;
    std::uint32_t version;
    return read_saved_run(path, run, version) == StateProblem::none ? run.iteration : 0;
}

StateProblem accept_all(const SavedRun&) {
    return StateProblem::none;
}

TEST(StateFileTest, TheNewestAndTheOneBeforeItAreKept) {
    ScopedTempDir dir;
    for (std::uint32_t iteration : {100u, 200u, 300u}) {
        ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(iteration), true));
    }
    EXPECT_EQ(iteration_in("tarnix.estado"), 300u);
    EXPECT_EQ(iteration_in("tarnix.estado.anterior"), 200u);
    // Not keeping the newest as the previous leaves the previous one as it was.
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(400), false));
    EXPECT_EQ(iteration_in("tarnix.estado"), 400u);
    EXPECT_EQ(iteration_in("tarnix.estado.anterior"), 200u);
    // Nothing else is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) {
        ++entries;
    }
    EXPECT_EQ(entries, 2);
    remove_state_files("tarnix.estado");
    EXPECT_FALSE(file_exists("tarnix.estado"));
    EXPECT_FALSE(file_exists("tarnix.estado.anterior"));
}

TEST(StateFileTest, AStateInAnotherFolderKeepsItsPreviousBesideIt) {
    ScopedTempDir dir;
    std::filesystem::create_directory("runs");
    ASSERT_TRUE(write_state_file("runs/7.estado", state_bytes(1), true));
    ASSERT_TRUE(write_state_file("runs/7.estado", state_bytes(2), true));
    EXPECT_EQ(iteration_in("runs/7.estado"), 2u);
    EXPECT_EQ(iteration_in("runs/7.estado.anterior"), 1u);
    EXPECT_FALSE(write_state_file("missing/7.estado", state_bytes(3), true));
}

// What the newest state may suffer, and whether the previous one is then taken.
struct BadNewest {
    const char* name;
    void (*spoil)();
    StateProblem problem;
};

const BadNewest kBadNewest[] = {
    {"truncated", [] { write_file("tarnix.estado", state_bytes(300).substr(0, 100)); },
     StateProblem::truncated},
    {"bad_checksum",
     [] {
         std::string bytes = state_bytes(300);
         bytes[bytes.size() - 6] ^= 1;
         write_file("tarnix.estado", bytes);
     },
     StateProblem::bad_checksum},
    {"missing", [] { std::filesystem::remove("tarnix.estado"); }, StateProblem::missing},
};

class StateFileBadNewestTest : public testing::TestWithParam<BadNewest> {};

TEST_P(StateFileBadNewestTest, ThePreviousOneIsTakenAndThatIsSaid) {
    ScopedTempDir dir;
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(200), true));
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(300), true));
    GetParam().spoil();
    SavedRun run;
    const StateLoad load = load_state("tarnix.estado", run, accept_all);
    EXPECT_TRUE(load.ok());
    EXPECT_TRUE(load.from_previous);
    EXPECT_EQ(load.newest, GetParam().problem);
    EXPECT_EQ(load.path, "tarnix.estado.anterior");
    EXPECT_EQ(run.iteration, 200u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFileBadNewestTest, testing::ValuesIn(kBadNewest),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateFileTest, BothBadIsRefusedWithBothReasonsAndNothingChanges) {
    ScopedTempDir dir;
    const std::string newest = state_bytes(300).substr(0, 50);
    std::string previous = state_bytes(200);
    previous[40] ^= 1;
    write_file("tarnix.estado", newest);
    write_file("tarnix.estado.anterior", previous);
    SavedRun run;
    const StateLoad load = load_state("tarnix.estado", run, accept_all);
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(load.newest, StateProblem::truncated);
    EXPECT_EQ(load.previous, StateProblem::bad_checksum);
    EXPECT_EQ(read_file("tarnix.estado"), newest);
    EXPECT_EQ(read_file("tarnix.estado.anterior"), previous);
}

TEST(StateFileTest, AStateTheRunRefusesIsNotTaken) {
    ScopedTempDir dir;
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(200), true));
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(300), true));
    SavedRun run;
    // The newest is refused, the previous one taken.
    StateLoad load = load_state("tarnix.estado", run, [](const SavedRun& r) {
        return r.iteration == 300 ? StateProblem::changed_picture : StateProblem::none;
    });
    EXPECT_TRUE(load.from_previous);
    EXPECT_EQ(load.newest, StateProblem::changed_picture);
    EXPECT_EQ(run.iteration, 200u);
    // Both refused.
    load =
        load_state("tarnix.estado", run, [](const SavedRun&) { return StateProblem::other_run; });
    EXPECT_FALSE(load.ok());
    EXPECT_EQ(load.newest, StateProblem::other_run);
    EXPECT_EQ(load.previous, StateProblem::other_run);
}

TEST(StateFileTest, TheWriterCompletesBesideTheRunAndSaysWhenItCannot) {
    ScopedTempDir dir;
    StateWriter writer;
    int error = -1;
    EXPECT_TRUE(writer.wait(error)) << "nothing in hand";
    for (std::uint32_t iteration : {1u, 2u}) {
        std::FILE* file = writer.begin("tarnix.estado");
        ASSERT_NE(file, nullptr);
        const std::string bytes = state_bytes(iteration);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        writer.finish(true);
        ASSERT_TRUE(writer.wait(error));
        EXPECT_FALSE(writer.busy());
    }
    EXPECT_EQ(iteration_in("tarnix.estado"), 2u);
    EXPECT_EQ(iteration_in("tarnix.estado.anterior"), 1u);

    // A state begun and dropped changes nothing.
    std::fputs("half a state", writer.begin("tarnix.estado"));
    writer.abandon();
    EXPECT_EQ(iteration_in("tarnix.estado"), 2u);

    // A state that cannot be completed (the previous one's name is taken by a folder)
    // is told when it is collected, and the newest state stays.
    std::filesystem::remove("tarnix.estado.anterior");
    std::filesystem::create_directories("tarnix.estado.anterior/keep");
    ASSERT_NE(writer.begin("tarnix.estado"), nullptr);
    writer.finish(true);
    EXPECT_FALSE(writer.wait(error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(writer.wait(error)) << "an outcome is told once";
    EXPECT_EQ(iteration_in("tarnix.estado"), 2u);
    EXPECT_FALSE(file_exists(".tarnix.estado.anterior.enlace"));

    EXPECT_EQ(writer.begin("no/such/folder/tarnix.estado"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// A run killed between the two namings can leave both names on one file. The next state
// makes the newest the previous one as always, and leaves no third name behind.
TEST(StateFileTest, TwoNamesOfOneFileLeaveNoThirdName) {
    ScopedTempDir dir;
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(200), true));
    std::filesystem::create_hard_link("tarnix.estado", "tarnix.estado.anterior");
    ASSERT_TRUE(write_state_file("tarnix.estado", state_bytes(300), true));
    EXPECT_EQ(iteration_in("tarnix.estado"), 300u);
    EXPECT_EQ(iteration_in("tarnix.estado.anterior"), 200u);
    EXPECT_FALSE(file_exists(".tarnix.estado.anterior.enlace"));
}

}  // namespace
