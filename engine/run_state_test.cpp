// A run stopped and continued, once or many times, against the same run uninterrupted:
// seeded side by side over the modes and operators, stopped at random iterations, the
// plain population continuing what the fast one saved and back; every file, the log but
// for the line where it went on, the counts and what a watcher saw, to the byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "ga/fast_population.h"
#include "ga/plain_population.h"
#include "report/log.h"
#include "run.h"
#include "test_support.h"

namespace {

std::time_t fixed_clock() {
    return 1765700000;
}

// A clock that moves one second at every reading.
std::time_t ticking_clock() {
    static std::time_t now = 1765700000;
    return ++now;
}

// Sees every pass (its iteration and best fitness, as a study's trajectory does), raises
// the stop flag after chosen passes, and keeps what it saw across a saved state.
class Recorder : public RunWatcher {
  public:
    void evaluated(std::uint32_t iteration, double best_fitness) override {
        seen << iteration << ' ' << std::hexfloat << best_fitness << std::defaultfloat << '\n';
        if (iteration == stop_after) {
            stop.store(SIGTERM);
        }
    }
    void finished(const RunView& view, const GrayImage& best, const GrayImage&,
                  const GrayImage&) override {
        std::ostringstream out;
        out << view.record.iteration << ' ' << view.record.end_state << ' ' << view.best_fitness;
        for (int k = 0; k < OperatorCounts::kAll; ++k) {
            out << ' ' << view.record.counts().at(k);
        }
        end = out.str();
        best_picture = best;
    }
    std::string saved_view() const override { return seen.str(); }
    bool restore_view(const std::string& view) override {
        seen.str(view);
        seen.seekp(0, std::ios::end);
        return true;
    }

    std::ostringstream seen;
    std::uint32_t stop_after = 0;
    StopFlag stop{0};
    std::string end;
    GrayImage best_picture;
};

struct Setting {
    const char* name;
    int distortion_mode, noise_mode, chrom_mode, compare_mode;
    double noise_variance;
    double p_cross, p_mut;
    std::uint32_t max_iter;
    double tolerated_error;
    RunOptions options = {};
};

RunOptions options_of(bool full_model, Restriction restriction, StartKind start, double p) {
    RunOptions options;
    options.full_model = full_model;
    options.restriction = restriction;
    options.start = start;
    options.p_local_search = p;
    return options;
}

// clang-format off
const Setting kSettings[] = {
    // name                 distortion noise chrom compare variance cross  mut   passes tolerance
    {"defaults",            0,         1,    0,    0,      0.1,     0.05, 0.007, 60,   0.0},
    {"gray_start_means",    1,         0,    1,    1,      0.0,     0.3,  0.3,   70,   0.0},
    {"gray_loud_noise",     1,         1,    2,    0,      25.0,    0.4,  0.5,   50,   0.0},
    {"gray_compare_mean",   0,         1,    2,    2,      1.0,     0.6,  0.6,   45,   0.0},
    {"ends_on_tolerance",   0,         0,    2,    0,      0.0,     0.5,  0.5,   400,  11.0},
    {"start_filters",       0,         1,    2,    0,      100.0,   0.3,  0.3,   40,   0.0,
     options_of(false, Restriction::laplacian, StartKind::filters, 0.0)},
    {"full_model_blurs",    2,         1,    2,    2,      25.0,    0.3,  0.3,   30,   0.0,
     options_of(true, Restriction::laplacian, StartKind::random, 0.5)},
    {"total_variation",     0,         1,    2,    0,      100.0,   0.2,  0.2,   30,   0.0,
     options_of(true, Restriction::total_variation, StartKind::reference, 1.0)},
    {"fast_restriction",    0,         1,    2,    1,      100.0,   0.4,  0.4,   30,   0.0,
     options_of(true, Restriction::laplacian, StartKind::random, 0.0)},
    {"local_search_mean",   1,         1,    0,    1,      0.1,     0.05, 0.05,  30,   0.0,
     options_of(false, Restriction::laplacian, StartKind::random, 0.7)},
    {"blur_tv_filters",     2,         1,    2,    2,      25.0,    0.3,  0.3,   30,   0.0,
     options_of(true, Restriction::total_variation, StartKind::filters, 0.5)},
    {"blur_laplacian_filters", 0,      1,    2,    2,      100.0,   0.3,  0.3,   30,   0.0,
     options_of(true, Restriction::laplacian, StartKind::filters, 0.3)},
};
// clang-format on

void PrintTo(const Setting& s, std::ostream* out) {
    *out << s.name;
}

Config config_of(const Setting& s) {
    Config cfg;
    cfg.image_file = "cuadro.pgm";
    cfg.pop_size = 12;
    cfg.max_iter = s.max_iter;
    cfg.tolerated_error = s.tolerated_error;
    cfg.distortion_mode = s.distortion_mode;
    cfg.noise_mode = s.noise_mode;
    cfg.noise_variance = s.noise_variance;
    cfg.chrom_mode = s.chrom_mode;
    cfg.compare_mode = s.compare_mode;
    std::fill(std::begin(cfg.p_cross), std::end(cfg.p_cross), s.p_cross);
    std::fill(std::begin(cfg.p_mut), std::end(cfg.p_mut), s.p_mut);
    cfg.options = s.options;
    if (s.options.full_model) {
        cfg.eval_function = 1;
    }
    return cfg;
}

// What a run left: its files, the log without the lines where it went on, what its
// watcher saw and its exit status.
struct Outcome {
    std::vector<std::pair<std::string, std::string>> files;
    std::string log;
    std::string seen;
    std::string end;
    int status = 0;
};

std::string without_continued_lines(const std::string& log) {
    std::istringstream in(log);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("--Se contin", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

Outcome outcome_here(const Recorder& recorder, int status) {
    Outcome out;
    for (const std::string& name : engine_file_names()) {
        if (name != "logfile.txt" && file_exists(name)) {
            out.files.emplace_back(name, read_file(name));
        }
    }
    out.log = without_continued_lines(read_file("logfile.txt"));
    out.seen = recorder.seen.str();
    out.end = recorder.end;
    out.status = status;
    return out;
}

// Runs in `folder` (made and entered here), one piece after another: piece k runs with
// population kind plain[k] until the end of pass stops[k] (0: to the end).
struct Piece {
    bool plain;
    std::uint32_t stop_after;
};

template <class P>
int run_piece(const Config& cfg, std::uint32_t seed, Log& log, Recorder& recorder,
              const LoadedState* resume) {
    RunSetup options;
    options.watcher = &recorder;
    options.state_path = kStateFile;
    options.stop = &recorder.stop;
    options.resume = resume;
    options.clock = fixed_clock;
    return run_restoration_with<P>(cfg, seed, log, options);
}

Outcome run_in_pieces(const std::string& folder, const Config& cfg, std::uint32_t seed,
                      const std::vector<Piece>& pieces) {
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    write_pgm("cuadro.pgm", pattern_image(19, 23));
    Recorder recorder;
    int status = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        SCOPED_TRACE("piece " + std::to_string(k));
        QuietConsole quiet;
        Log log("logfile.txt", stdout);
        recorder.stop.store(0);
        recorder.stop_after = pieces[k].stop_after;
        LoadedState state;
        if (k > 0) {
            state = load_run_state(kStateFile, true, nullptr);
            EXPECT_TRUE(state.ok()) << state_refusal(state, kStateFile);
            EXPECT_FALSE(state.load.from_previous);
        }
        const LoadedState* resume = k > 0 ? &state : nullptr;
        status = pieces[k].plain ? run_piece<Population>(cfg, seed, log, recorder, resume)
                                 : run_piece<FastPopulation>(cfg, seed, log, recorder, resume);
        if (k + 1 < pieces.size()) {
            EXPECT_EQ(status, kStoppedStatus);
            EXPECT_EQ(log.last_message(), stopped_line(SIGTERM, pieces[k].stop_after, kStateFile));
            EXPECT_TRUE(file_exists(kStateFile));
        }
    }
    EXPECT_FALSE(file_exists(kStateFile)) << "a finished run leaves no state";
    EXPECT_FALSE(file_exists(previous_state_path(kStateFile)));
    Outcome out = outcome_here(recorder, status);
    std::filesystem::current_path("..");
    return out;
}

void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.seen, b.seen);
    EXPECT_EQ(a.log, b.log);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (std::size_t k = 0; k < a.files.size(); ++k) {
        EXPECT_EQ(a.files[k].first, b.files[k].first);
        EXPECT_TRUE(a.files[k].second == b.files[k].second) << a.files[k].first << " differs";
    }
}

class RunStateTest : public testing::TestWithParam<Setting> {};

TEST_P(RunStateTest, StoppedAndContinuedIsTheSameRunUninterrupted) {
    const Setting& s = GetParam();
    const Config cfg = config_of(s);
    ScopedTempDir dir;
    std::mt19937 draw(20261214);
    for (std::uint32_t seed : {11u, 4242u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Outcome whole =
            run_in_pieces("whole" + std::to_string(seed), cfg, seed, {{false, 0}});
        ASSERT_EQ(whole.status, 0);
        ASSERT_FALSE(whole.end.empty());
        std::istringstream end(whole.end);
        std::uint32_t passes = 0;
        int end_state = 0;
        end >> passes >> end_state;
        ASSERT_GE(passes, 4u);
        EXPECT_EQ(end_state, s.tolerated_error > 0 ? 1 : -1) << "how the run ends";

        // One stop, then several, at random passes before the last; the plain population
        // takes turns with the fast one, going on from what the other saved.
        for (int stops : {1, 3}) {
            std::vector<std::uint32_t> at;
            std::uniform_int_distribution<std::uint32_t> pass(1, passes - 1);
            while (static_cast<int>(at.size()) < stops) {
                const std::uint32_t k = pass(draw);
                if (std::find(at.begin(), at.end(), k) == at.end()) {
                    at.push_back(k);
                }
            }
            std::sort(at.begin(), at.end());
            std::vector<Piece> pieces;
            for (std::size_t k = 0; k < at.size(); ++k) {
                pieces.push_back({k % 2 == 1, at[k]});
            }
            pieces.push_back({at.size() % 2 == 1, 0});
            std::string where = "stopped after";
            for (std::uint32_t k : at) {
                where += " " + std::to_string(k);
            }
            SCOPED_TRACE(where);
            const Outcome pieced = run_in_pieces(
                "pieces" + std::to_string(seed) + "_" + std::to_string(stops), cfg, seed, pieces);
            expect_same(whole, pieced);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RunStateTest, testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunStateCadenceTest, StatesFallEveryFewSecondsOfRunTimeAndAtSnapshots) {
    ScopedTempDir dir;
    write_pgm("cuadro.pgm", pattern_image(19, 23));
    Config cfg = config_of(kSettings[0]);
    cfg.max_iter = 1000000;  // snapshot 1 far away: only the clock makes states
    Recorder recorder;
    recorder.stop_after = 40;
    QuietConsole quiet;
    Log log("logfile.txt", stdout);
    RunSetup options;
    options.watcher = &recorder;
    options.state_path = kStateFile;
    options.save_every = 10;
    options.stop = &recorder.stop;
    options.clock = ticking_clock;
    ASSERT_EQ(run_restoration(cfg, 7, log, options), kStoppedStatus);
    LoadedState state = load_run_state(kStateFile, true, nullptr);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state.saved.iteration, 40u);
    EXPECT_GE(state.saved.elapsed, 40);
    // The one before it fell due by the clock: about every ten passes, one a second.
    std::filesystem::remove(kStateFile);
    state = load_run_state(kStateFile, true, nullptr);
    ASSERT_TRUE(state.ok());
    EXPECT_TRUE(state.load.from_previous);
    EXPECT_GE(state.saved.iteration, 25u);
    EXPECT_LT(state.saved.iteration, 40u);
    EXPECT_GE(state.saved.elapsed, 20);
}

// A run that writes no files (a study's) saves no state at its snapshots, which leave
// nothing on disk for a state to match: only when its cadence or a stop asks, so that
// many short runs do not each write ten states.
TEST(RunStateCadenceTest, ARunWithoutFilesSavesNoStateAtItsSnapshots) {
    ScopedTempDir dir;
    write_pgm("cuadro.pgm", pattern_image(19, 23));
    Config cfg = config_of(kSettings[0]);
    cfg.max_iter = 100;  // a snapshot every ten passes
    Recorder recorder;
    recorder.stop_after = 45;
    QuietConsole quiet;
    Log log("logfile.txt", stdout);
    RunSetup options;
    options.files = RunFiles::none;
    options.watcher = &recorder;
    options.state_path = kStateFile;
    options.stop = &recorder.stop;
    options.clock = fixed_clock;  // no run time passes: no state falls due by the clock
    const int status = run_restoration(cfg, 7, log, options);
    quiet.finish();
    ASSERT_EQ(status, kStoppedStatus);
    const LoadedState state = load_run_state(kStateFile, false, nullptr);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state.saved.iteration, 45u);
    // The stop's state is the only one: none before it became the previous.
    EXPECT_FALSE(std::filesystem::exists(previous_state_path(kStateFile)));
}

TEST(RunStateCadenceTest, ANewRunRemovesTheStatesOfAnEarlierOne) {
    ScopedTempDir dir;
    write_pgm("cuadro.pgm", pattern_image(19, 23));
    write_file(kStateFile, "an earlier run's state");
    write_file(previous_state_path(kStateFile), "and the one before");
    Config cfg = config_of(kSettings[0]);
    cfg.max_iter = 30;
    Recorder recorder;
    recorder.stop_after = 3;  // before the first snapshot state is due
    QuietConsole quiet;
    Log log("logfile.txt", stdout);
    RunSetup options;
    options.watcher = &recorder;
    options.state_path = kStateFile;
    options.stop = &recorder.stop;
    options.clock = fixed_clock;
    ASSERT_EQ(run_restoration(cfg, 7, log, options), kStoppedStatus);
    EXPECT_TRUE(load_run_state(kStateFile, true, nullptr).ok());
    // Before the newest, a state of this run (a snapshot's) or none.
    SavedRun previous;
    std::uint32_t version = 0;
    const StateProblem problem = read_saved_run(previous_state_path(kStateFile), previous, version);
    EXPECT_TRUE(problem == StateProblem::missing ||
                (problem == StateProblem::none && previous.iteration < 3))
        << state_problem_text(problem, version, "");
}

// A long run's counts pass 2^32: a state that holds such counts goes on with them whole,
// and the run ends with each count as far above the uninterrupted run's as it started.
TEST(RunStateCountsTest, CountsPast32BitsGoOnWhole) {
    ScopedTempDir dir;
    write_pgm("cuadro.pgm", pattern_image(19, 23));
    const Config cfg = config_of(kSettings[1]);
    auto run = [&](std::uint32_t stop_after, const LoadedState* resume, Recorder& recorder) {
        QuietConsole quiet;
        Log log("logfile.txt", stdout);
        recorder.stop.store(0);
        recorder.stop_after = stop_after;
        return run_piece<FastPopulation>(cfg, 5, log, recorder, resume);
    };
    Recorder whole;
    ASSERT_EQ(run(0, nullptr, whole), 0);

    Recorder pieces;
    ASSERT_EQ(run(30, nullptr, pieces), kStoppedStatus);
    LoadedState state = load_run_state(kStateFile, true, nullptr);
    ASSERT_TRUE(state.ok()) << state_refusal(state, kStateFile);
    OperatorCounts offset;
    for (int k = 0; k < OperatorCounts::kAll; ++k) {
        offset.at(k) = (std::uint64_t{5} << 32) + 2147483648u + k;
        state.saved.counts.at(k) += offset.at(k);
    }
    const std::size_t size = static_cast<std::size_t>(state.saved.rows) * state.saved.cols;
    std::string bytes;
    encode_saved_run(
        state.saved,
        [&](std::uint32_t k, std::uint8_t* px) {
            std::copy_n(state.saved.pixels.data() + k * size, size, px);
        },
        bytes);
    write_file(kStateFile, bytes);
    state = load_run_state(kStateFile, true, nullptr);
    ASSERT_TRUE(state.ok()) << state_refusal(state, kStateFile);
    ASSERT_EQ(run(0, &state, pieces), 0);

    std::istringstream expected(whole.end), got(pieces.end);
    std::string iteration, end_state, best;
    expected >> iteration >> end_state >> best;
    got >> iteration >> end_state >> best;
    const std::string page = read_file("vista.htm");
    for (int k = 0; k < OperatorCounts::kAll; ++k) {
        std::uint64_t a = 0, b = 0;
        expected >> a;
        got >> b;
        EXPECT_EQ(b, a + offset.at(k)) << OperatorCounts::name(k);
        // The page shows them whole too (the local search's only in a run that uses it).
        if (k < OperatorCounts::kWritten) {
            EXPECT_NE(page.find(std::to_string(b) + "<br>"), std::string::npos)
                << OperatorCounts::name(k);
        }
    }
}

}  // namespace
