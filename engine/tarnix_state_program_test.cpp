// The real tarnix stopped and continued: each stop signal, kill -9 at moments drawn at
// random, several stops in one run, and the refusals of a state that cannot be taken,
// against the same run uninterrupted. Every run starts at the same faked second (with
// libfaketime), so they all draw from the same seed. The tests wait for the state file
// to change or for the engine to end, never for a fixed time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parameters/config.h"
#include "parameters/parameter_table.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFakeTime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// The engine started in the current directory, its output in out.txt.
class Engine {
  public:
    // `fake_time`: the second every run starts at, which makes its seed. `pending`: a
    // stop signal already there, held blocked, when the engine starts.
    explicit Engine(const std::vector<std::string>& args,
                    const std::string& fake_time = "@2026-12-14 10:00:00", int pending = 0) {
        std::vector<std::string> storage = {TARNIX_PATH};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8",
                                        std::string("LD_PRELOAD=") + kFakeTime,
                                        "FAKETIME=" + fake_time};
        std::vector<char*> argv, envp;
        for (auto& a : storage) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            std::freopen("out.txt", "a", stdout);
            std::freopen("err.txt", "a", stderr);
            alarm(600);
            if (pending != 0) {
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, pending);
                sigprocmask(SIG_BLOCK, &held, nullptr);
                raise(pending);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Engine() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    // Whether the engine has ended; its status then in status().
    bool ended() {
        if (!ended_) {
            int w = 0;
            if (waitpid(pid_, &w, WNOHANG) == pid_) {
                record(w);
            }
        }
        return ended_;
    }
    int wait() {
        if (!ended_) {
            int w = 0;
            waitpid(pid_, &w, 0);
            record(w);
        }
        return status_;
    }
    void signal(int sig) {
        if (pid_ > 0 && !ended_) {
            kill(pid_, sig);
        }
    }

  private:
    void record(int w) {
        ended_ = true;
        status_ = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    }
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// The identity of the state file now: its inode and change time (0 when there is none).
std::pair<ino_t, long> state_identity() {
    struct stat st;
    if (stat("tarnix.estado", &st) != 0) {
        return {0, 0};
    }
    return {st.st_ino, st.st_ctim.tv_nsec + st.st_ctim.tv_sec * 1000000000L};
}

// Waits until the state file has been replaced `changes` times or the engine ended;
// true in the first case. Polls, with a limit far above any run here.
bool wait_for_states(Engine& engine, int changes) {
    auto seen = state_identity();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (changes > 0) {
        if (engine.ended() || std::chrono::steady_clock::now() > limit) {
            return false;
        }
        const auto now = state_identity();
        if (now != seen && now.first != 0) {
            seen = now;
            --changes;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The runs of these tests: gray chromosomes compared with the neighbour mean, busy
// operators, no tolerance.
Config state_config(const std::string& picture, std::uint32_t pop_size, std::uint32_t max_iter) {
    Config cfg;
    cfg.image_file = picture;
    cfg.pop_size = pop_size;
    cfg.max_iter = max_iter;
    cfg.tolerated_error = 0;
    cfg.chrom_mode = 2;
    cfg.compare_mode = 1;
    cfg.p_cross[kCrossRowColumnUniform] = 0.2;
    cfg.p_cross[kCrossRowColumnRandom] = 0.2;
    cfg.p_cross[kCrossArithmeticUniform] = 0.1;
    cfg.p_cross[kCrossArithmeticNonUniform] = 0.1;
    cfg.p_mut[kMutUniform] = 0.1;
    cfg.p_mut[kMutNonUniform] = 0.1;
    cfg.distortion_const = 7.9;
    cfg.noise_variance = 0.1;
    return cfg;
}

std::vector<std::string> arguments(std::uint32_t max_iter) {
    return engine_argument_texts(state_config("prueba.jpg", 30, max_iter));
}

// The times of the log and the page, which differ from run to run, taken out; and the
// lines that say where a run went on.
std::string without_times(const std::string& text) {
    static const std::regex kTimeLines(
        "(--Iteraci\xF3n [0-9]+   mejor mse: [0-9.]+\n)|(Quedan[^\n]*\n)|(Velocidad[^\n]*\n)|"
        "(Tiempo empleado[^\n]*\n)|(--Se contin\xFA"
        "a[^\n]*\n)|(<b>[0-9.:ms]+( iter/s| s| min)?</b>)");
    std::string out = std::regex_replace(text, kTimeLines, "");
    return out;
}

// Every result of the folder (the times aside in the log and the page).
std::map<std::string, std::string> results() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name == "out.txt" || name == "err.txt" || name[0] == '.' || name == "prueba.jpg") {
            continue;
        }
        std::string bytes = read_file(name);
        if (name == "logfile.txt" || name == "vista.htm") {
            bytes = without_times(bytes);
        }
        files[name] = bytes;
    }
    return files;
}

void expect_same_results(const std::map<std::string, std::string>& expected) {
    const auto got = results();
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << name << " missing";
        EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
}

class TarnixStateTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(kFakeTime)) << "libfaketime is needed: " << kFakeTime;
        // The same run uninterrupted, once for every case.
        reference_dir_ = new ScopedTempDir;
        fs::copy_file(testdata("../../samples/prueba.jpg"), "prueba.jpg");
        Engine whole(arguments(kIterations));
        ASSERT_EQ(whole.wait(), 0) << read_file("out.txt");
        reference_ = new std::map<std::string, std::string>(results());
        ASSERT_FALSE(reference_->count("tarnix.estado")) << "a finished run leaves no state";
        fs::current_path("/");
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete reference_dir_;
    }
    void SetUp() override { fs::copy_file(testdata("../../samples/prueba.jpg"), "prueba.jpg"); }

    // Starts the run (at `fake_time`) and stops it with SIGTERM once it has saved
    // `states` states.
    static void run_and_stop_after(int states,
                                   const std::string& fake_time = "@2026-12-14 10:00:00") {
        Engine engine(arguments(kIterations), fake_time);
        ASSERT_TRUE(wait_for_states(engine, states)) << read_file("out.txt");
        engine.signal(SIGTERM);
        ASSERT_EQ(engine.wait(), 3) << read_file("out.txt");
    }
    // Goes on with the folder's run to its end, which must be the uninterrupted run's.
    static void continue_to_the_same_end() {
        Engine again({"--continuar"});
        ASSERT_EQ(again.wait(), 0) << read_file("out.txt");
        fs::remove("out.txt");
        fs::remove("err.txt");
        fs::remove("prueba.jpg");
        expect_same_results(*reference_);
    }

    static constexpr std::uint32_t kIterations = 60000;
    static inline ScopedTempDir* reference_dir_ = nullptr;
    static inline std::map<std::string, std::string>* reference_ = nullptr;
    ScopedTempDir dir_;
};

TEST_F(TarnixStateTest, EachStopSignalSavesTheStateAndTheRunGoesOnAsIfUninterrupted) {
    for (int sig : {SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(sig);
        fs::create_directory("s" + std::to_string(sig));
        fs::copy_file("prueba.jpg", "s" + std::to_string(sig) + "/prueba.jpg");
        fs::current_path("s" + std::to_string(sig));
        {
            Engine engine(arguments(kIterations));
            ASSERT_TRUE(wait_for_states(engine, 1)) << read_file("out.txt");
            engine.signal(sig);
            ASSERT_EQ(engine.wait(), 3) << read_file("out.txt");
        }
        const std::string log = read_file("logfile.txt");
        const std::string name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGUSR1";
        EXPECT_TRUE(std::regex_search(log, std::regex("--Detenida por " + name +
                                                      " tras la iteraci\xF3n [0-9]+; estado "
                                                      "guardado en 'tarnix.estado'\n$")))
            << log.substr(log.size() > 300 ? log.size() - 300 : 0);
        Engine again({"--continuar"});
        ASSERT_EQ(again.wait(), 0) << read_file("out.txt");
        EXPECT_NE(read_file("out.txt").find("--Se continúa tras la iteración "), std::string::npos);
        fs::remove("out.txt");
        fs::remove("err.txt");
        fs::remove("prueba.jpg");
        expect_same_results(*reference_);
        fs::current_path("..");
    }
}

TEST_F(TarnixStateTest, KilledAtRandomMomentsAndStoppedGoesOnFromTheLastCompleteState) {
    std::mt19937 draw(1214);
    std::uniform_int_distribution<int> states(1, 3);
    int kills = 0;
    // Three kill -9 after a number of states drawn at random, then a SIGTERM, then to
    // the end: several stops in one run.
    for (int round = 0; round < 5; ++round) {
        Engine engine(round == 0 ? arguments(kIterations)
                                 : std::vector<std::string>{"--continuar"});
        if (round == 4) {
            ASSERT_EQ(engine.wait(), 0) << read_file("out.txt");
            break;
        }
        if (!wait_for_states(engine, states(draw))) {
            ASSERT_EQ(engine.wait(), 0) << read_file("out.txt");  // it ended first
            break;
        }
        if (round < 3) {
            engine.signal(SIGKILL);
            EXPECT_EQ(engine.wait(), 128 + SIGKILL);
            ++kills;
        } else {
            engine.signal(SIGTERM);
            EXPECT_EQ(engine.wait(), 3);
        }
    }
    EXPECT_GE(kills, 1);
    fs::remove("out.txt");
    fs::remove("err.txt");
    fs::remove("prueba.jpg");
    expect_same_results(*reference_);
}

// The files of the folder, every byte.
std::map<std::string, std::string> folder_bytes() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
}

TEST_F(TarnixStateTest, AStateThatCannotBeTakenIsRefusedAndNothingChanges) {
    {
        Engine engine(arguments(kIterations));
        ASSERT_TRUE(wait_for_states(engine, 2));
        engine.signal(SIGTERM);
        ASSERT_EQ(engine.wait(), 3);
    }
    ASSERT_TRUE(fs::exists("tarnix.estado.anterior"));
    fs::remove("out.txt");
    fs::remove("err.txt");
    const std::string newest = read_file("tarnix.estado");
    const std::string picture = read_file("prueba.jpg");

    struct Case {
        const char* name;
        void (*spoil)(const std::string& newest, const std::string& picture);
        const char* message;
    };
    const Case cases[] = {
        {"no_state",
         [](const std::string&, const std::string&) {
             fs::remove("tarnix.estado");
             fs::remove("tarnix.estado.anterior");
         },
         "no hay ningún estado guardado ('tarnix.estado')"},
        {"truncated",
         [](const std::string& n, const std::string&) {
             fs::remove("tarnix.estado.anterior");
             write_file("tarnix.estado", n.substr(0, n.size() / 3));
         },
         "el estado guardado 'tarnix.estado' está truncado (incompleto)"},
        {"bad_checksum",
         [](const std::string& n, const std::string&) {
             fs::remove("tarnix.estado.anterior");
             std::string bytes = n;
             bytes[bytes.size() / 2] ^= 0x10;
             write_file("tarnix.estado", bytes);
         },
         "el estado guardado 'tarnix.estado' está dañado (la suma de comprobación no coincide)"},
        {"other_version",
         [](const std::string& n, const std::string&) {
             fs::remove("tarnix.estado.anterior");
             std::string bytes = n;
             bytes[8] = 3;
             write_file("tarnix.estado", bytes);
         },
         "el estado guardado 'tarnix.estado' es de la versión 3 del formato y este programa "
         "lee la versión 2"},
        {"changed_picture",
         [](const std::string&, const std::string& p) { write_file("prueba.jpg", p + "x"); },
         "el estado guardado 'tarnix.estado' es de la imagen 'prueba.jpg', que ha cambiado "
         "desde que se guardó y el anterior 'tarnix.estado.anterior' es de la imagen "
         "'prueba.jpg', que ha cambiado desde que se guardó"},
    };
    const auto stopped = folder_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] : stopped) {
            write_file(name, bytes);
        }
        c.spoil(newest, picture);
        const auto before = folder_bytes();
        Engine engine({"--continuar"});
        EXPECT_EQ(engine.wait(), 255);
        const std::string out = read_file("out.txt");
        fs::remove("out.txt");
        fs::remove("err.txt");
        EXPECT_NE(out.find(std::string("Error, no se puede continuar: ") + c.message + "\n"),
                  std::string::npos)
            << out;
        const auto after = folder_bytes();
        for (const auto& [name, bytes] : after) {
            EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name << " changed";
        }
        EXPECT_EQ(after.size(), before.size()) << "a refused continue changes nothing";
    }

    // A damaged newest state and a good previous one: the run goes on from the previous
    // one, says so, and ends as the same run uninterrupted.
    for (const auto& [name, bytes] : stopped) {
        write_file(name, bytes);
    }
    write_file("tarnix.estado", newest.substr(0, newest.size() - 1));
    Engine engine({"--continuar"});
    ASSERT_EQ(engine.wait(), 0) << read_file("out.txt");
    const std::string log = read_file("logfile.txt");
    EXPECT_TRUE(std::regex_search(
        log, std::regex("--Se contin\xFA"
                        "a tras la iteraci\xF3n [0-9]+ desde el estado anterior "
                        "'tarnix.estado.anterior' porque el m\xE1s reciente est\xE1 truncado "
                        "\\(incompleto\\)\n")))
        << log;
    fs::remove("out.txt");
    fs::remove("err.txt");
    fs::remove("prueba.jpg");
    expect_same_results(*reference_);
}

// The folder's entries: a regular file by its bytes, anything else by its kind, never
// opened (a FIFO would wait).
std::map<std::string, std::string> folder_entries() {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = read_file(name);
        } else {
            entries[name] = "not a file";
        }
    }
    return entries;
}

// Puts the folder back as `files` (regular files only) had it, whatever is there now.
void put_back(const std::map<std::string, std::string>& files) {
    for (const auto& entry : fs::directory_iterator(".")) {
        fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : files) {
        write_file(name, bytes);
    }
}

// A saved state is read as input from anyone: whatever the two state files are, the
// engine never hangs nor aborts; a damaged newest state falls back on the previous one
// and the run ends as the same run uninterrupted; what cannot be taken is refused,
// naming why, and the folder is left as it was.
TEST_F(TarnixStateTest, AnyStateFileFallsBackOrIsRefusedNamingWhy) {
    // Another run of the same picture and values: another second, another seed.
    fs::create_directory("other");
    fs::copy_file("prueba.jpg", "other/prueba.jpg");
    fs::current_path("other");
    ASSERT_NO_FATAL_FAILURE(run_and_stop_after(1, "@2026-12-14 11:00:00"));
    const std::string other = read_file("tarnix.estado");
    fs::current_path("..");
    fs::remove_all("other");
    ASSERT_NO_FATAL_FAILURE(run_and_stop_after(2));
    fs::remove("out.txt");
    fs::remove("err.txt");
    ASSERT_TRUE(fs::exists("tarnix.estado.anterior"));
    const auto stopped = folder_bytes();
    const std::string newest = stopped.at("tarnix.estado");
    ASSERT_NE(other, newest);

    const std::string fell_back =
        "--Se continúa tras la iteración [0-9]+ desde el estado anterior "
        "'tarnix\\.estado\\.anterior' porque el más reciente ";
    const std::string not_recorded =
        "no es el que el motor registró en '.tarnix-resultados' \\(es de otra ejecución o se "
        "copió de otro sitio\\)";
    const std::string not_regular =
        "no es un fichero corriente \\(es un enlace, una FIFO o un dispositivo\\)";
    const std::string users_state =
        "Error, el fichero 'tarnix\\.estado' del directorio de trabajo no lo escribió el motor";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        int status;
        std::string said;  // a pattern of the console's output
    };
    const Case cases[] = {
        {"newest empty", [] { write_file("tarnix.estado", ""); }, 0,
         fell_back + "está truncado \\(incompleto\\)\n"},
        {"newest cut to 5 bytes", [&] { write_file("tarnix.estado", newest.substr(0, 5)); }, 0,
         fell_back + "está truncado \\(incompleto\\)\n"},
        {"newest's head zeroed",
         [&] { write_file("tarnix.estado", std::string(8, '\0') + newest.substr(8)); }, 0,
         fell_back + "no es un estado guardado de tarnix\n"},
        {"newest another run's", [&] { write_file("tarnix.estado", other); }, 0,
         fell_back + not_recorded + "\n"},
        {"both names on one file",
         [] {
             fs::remove("tarnix.estado.anterior");
             fs::create_hard_link("tarnix.estado", "tarnix.estado.anterior");
         },
         0, "--Se continúa tras la iteración [0-9]+ desde el estado guardado 'tarnix\\.estado'\n"},
        {"newest a FIFO",
         [] {
             fs::remove("tarnix.estado");
             ASSERT_EQ(mkfifo("tarnix.estado", 0644), 0);
         },
         255, users_state},
        {"newest a link to /dev/zero",
         [] {
             fs::remove("tarnix.estado");
             fs::create_symlink("/dev/zero", "tarnix.estado");
         },
         255, users_state},
        {"previous a FIFO, newest cut short",
         [&] {
             write_file("tarnix.estado", newest.substr(0, newest.size() / 3));
             fs::remove("tarnix.estado.anterior");
             ASSERT_EQ(mkfifo("tarnix.estado.anterior", 0644), 0);
         },
         255,
         "Error, no se puede continuar: el estado guardado 'tarnix\\.estado' está truncado "
         "\\(incompleto\\) y el anterior 'tarnix\\.estado\\.anterior' " +
             not_regular + "\n"},
        {"previous a link to /dev/zero, newest empty",
         [&] {
             write_file("tarnix.estado", "");
             fs::remove("tarnix.estado.anterior");
             fs::create_symlink("/dev/zero", "tarnix.estado.anterior");
         },
         255,
         "Error, no se puede continuar: el estado guardado 'tarnix\\.estado' está truncado "
         "\\(incompleto\\) y el anterior 'tarnix\\.estado\\.anterior' " +
             not_regular + "\n"},
        {"both another run's",
         [&] {
             write_file("tarnix.estado", other);
             write_file("tarnix.estado.anterior", other);
         },
         255,
         "Error, no se puede continuar: el estado guardado 'tarnix\\.estado' " + not_recorded +
             " y el anterior 'tarnix\\.estado\\.anterior' " + not_recorded + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_back(stopped);
        c.spoil();
        const auto before = folder_entries();
        Engine engine({"--continuar"});
        ASSERT_EQ(engine.wait(), c.status) << read_file("out.txt");
        const std::string out = read_file("out.txt");
        EXPECT_TRUE(std::regex_search(out, std::regex(c.said))) << out;
        fs::remove("out.txt");
        fs::remove("err.txt");
        if (c.status == 0) {
            EXPECT_FALSE(fs::exists(".tarnix.estado.anterior.enlace")) << "no second name left";
            fs::remove("prueba.jpg");
            expect_same_results(*reference_);
        } else {
            EXPECT_EQ(folder_entries(), before) << "a refused continue changes nothing";
        }
    }
}

// A stop signal that comes before the engine could have installed its handlers (here
// held pending from its start) does not end it outright: the run stops after its first
// generation with its state saved, and goes on from there as if uninterrupted.
TEST_F(TarnixStateTest, AStopBeforeTheRunBeganSavesTheFirstGeneration) {
    {
        Engine engine(arguments(kIterations), "@2026-12-14 10:00:00", SIGTERM);
        ASSERT_EQ(engine.wait(), 3) << read_file("out.txt");
    }
    EXPECT_NE(read_file("out.txt").find("--Detenida por SIGTERM tras la iteración 1; estado "
                                        "guardado en 'tarnix.estado'\n"),
              std::string::npos)
        << read_file("out.txt");
    continue_to_the_same_end();
}

// A continued run writes its page as it starts, not only at its next snapshot: the page
// of the last snapshot before its state, byte for byte, as a new file (a window that
// waits for the engine's page shows it at once). Stopped right after it started, the
// continued run has written nothing else to the page; run to its end, it ends as the
// same run uninterrupted.
TEST_F(TarnixStateTest, AContinuedRunWritesItsPageAsItStarts) {
    ASSERT_NO_FATAL_FAILURE(run_and_stop_after(1));
    const std::string page = read_file("vista.htm");
    struct stat before {};
    ASSERT_EQ(stat("vista.htm", &before), 0);
    {
        Engine engine({"--continuar"}, "@2026-12-14 10:00:00", SIGTERM);
        ASSERT_EQ(engine.wait(), 3) << read_file("out.txt");
    }
    struct stat after {};
    ASSERT_EQ(stat("vista.htm", &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the page is written anew";
    EXPECT_TRUE(read_file("vista.htm") == page) << "the page of the last snapshot";
    continue_to_the_same_end();
}

// A state written by the format's first version (engine/testdata/version1.estado: this
// run stopped by SIGTERM after iteration 73197, under the same faked clock) goes on to
// the results of the run uninterrupted, from the snapshots after the stop on.
TEST(TarnixVersion1StateTest, GoesOnToTheResultsOfTheRunUninterrupted) {
#if defined(__SANITIZE_ADDRESS__)
    // The engine runs with libfaketime preloaded, which the sanitizer's runtime refuses to
    // follow; the plain build runs this test.
    GTEST_SKIP() << "libfaketime cannot be preloaded before the sanitizer's runtime";
#endif
    const std::vector<std::string> args = engine_argument_texts(state_config("f.pgm", 4, 200000));
    std::map<std::string, std::string> whole;
    {
        ScopedTempDir dir;
        fs::copy_file(testdata("f.pgm"), "f.pgm");
        Engine engine(args);
        ASSERT_EQ(engine.wait(), 0) << read_file("out.txt");
        whole = results();
    }
    ScopedTempDir dir;
    fs::copy_file(testdata("f.pgm"), "f.pgm");
    fs::copy_file(testdata("version1.estado"), "tarnix.estado");
    Engine engine({"--continuar"});
    ASSERT_EQ(engine.wait(), 0) << read_file("out.txt");
    EXPECT_NE(read_file("logfile.txt").find("a tras la iteraci\xF3n 73197 desde el estado"),
              std::string::npos);
    fs::remove("out.txt");
    fs::remove("err.txt");
    const auto continued = results();
    for (const char* name : {"best.jpg", "best.tif", "error.jpg", "vista.htm", "4.jpg", "9.jpg"}) {
        ASSERT_TRUE(continued.count(name) && whole.count(name)) << name;
        EXPECT_TRUE(continued.at(name) == whole.at(name)) << name << " differs";
    }
}

}  // namespace
