// RunStart: the three kinds of start (a new run, a continued one, a replay) met with the
// same folders, each refused for the same reasons and with its own words.
#include "run_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "report/log.h"
#include "state/saved_state.h"
#include "test_support.h"

namespace {

constexpr RunStartKind kKinds[] = {RunStartKind::new_run, RunStartKind::continued,
                                   RunStartKind::replay};

const char* kind_name(RunStartKind kind) {
    switch (kind) {
        case RunStartKind::new_run:
            return "new run";
        case RunStartKind::continued:
            return "continued";
        case RunStartKind::replay:
            return "replay";
    }
    return "?";
}

// What a start of `kind` in the working directory says: its lock's Error, else its
// open()'s, else "" (it would run).
std::string start_says(RunStartKind kind, const std::string& picture) {
    Log log("", nullptr);
    RunStart start(kind, log, "salida");
    if (const Expected<void> locked = start.lock(); !locked) {
        return locked.error().message;
    }
    if (const Expected<void> opened = start.open(picture); !opened) {
        return opened.error().message;
    }
    return start.record() != nullptr ? "" : "no record";
}

// The first bytes of a saved state: still one of the engine's, though it cannot be read.
std::string cut_state() {
    SavedRun run;
    run.config.image_file = "g.jpg";
    run.config.pop_size = 2;
    run.rows = 3;
    run.cols = 3;
    run.torig = GrayImage(3, 3);
    run.slot.assign(2, 0);
    run.pictures = 1;
    std::string bytes;
    encode_saved_run(
        run, [](std::uint32_t, std::uint8_t* px) { std::memset(px, 255, 9); }, bytes);
    return bytes.substr(0, 40);
}

const std::string kForeignBest =
    "Error, el fichero 'best.jpg' del directorio de trabajo no lo escribió el motor y lleva "
    "el nombre de uno de sus resultados; no se sustituye: muévalo o ejecute el motor en otro "
    "directorio\n";
const std::string kForeignState =
    "Error, el fichero 'tarnix.estado' del directorio de trabajo no lo escribió el motor y "
    "lleva el nombre de uno de sus resultados; no se sustituye: muévalo o ejecute el motor en "
    "otro directorio\n";

const std::string& said_by(RunStartKind kind, const std::string& new_run,
                           const std::string& continued, const std::string& replay) {
    return kind == RunStartKind::new_run     ? new_run
           : kind == RunStartKind::continued ? continued
                                             : replay;
}

TEST(RunStartTest, EachKindOfStartMeetsTheFolderTheSameWay) {
    const std::string busy_here = "Error, ya hay un motor en marcha en este directorio (proceso " +
                                  std::to_string(getpid()) + "); no se inicia otro\n";
    const std::string busy_replay = "ya hay un motor en marcha en 'salida'; no se repite aquí";
    const std::string picture_as_result =
        "Error, la imagen '0.jpg' es el fichero '0.jpg' de los resultados del motor y se "
        "sustituiría; cópiela con otro nombre o ejecute el motor en otro directorio\n"
        "Error, el fichero '0.jpg' del directorio de trabajo no lo escribió el motor y lleva el "
        "nombre de uno de sus resultados; no se sustituye: muévalo o ejecute el motor en otro "
        "directorio\n";
    FolderLock engine_at_work;
    struct Case {
        const char* what;
        const char* picture;
        std::function<void()> prepare;
        std::string new_run, continued, replay;  // what each kind says; "": it would run
    };
    const Case cases[] = {
        {"a free folder", "g.jpg", [] {}, "", "", ""},
        {"an engine at work", "g.jpg",
         [&] { ASSERT_EQ(engine_at_work.lock("."), FolderLockStatus::locked); }, busy_here,
         busy_here, busy_replay},
        {"a file of the user's under a result's name", "g.jpg",
         [] { write_file("best.jpg", "mine"); }, kForeignBest, kForeignBest, kForeignBest},
        {"a damaged state of the engine's, which only a run that saves states replaces", "g.jpg",
         [] { write_file("tarnix.estado", cut_state()); }, "", "", kForeignState},
        {"the picture under a result's name", "0.jpg", [] { write_file("0.jpg", "mine"); },
         picture_as_result, picture_as_result, picture_as_result},
    };
    for (const Case& c : cases) {
        for (RunStartKind kind : kKinds) {
            ScopedTempDir dir;
            write_file("g.jpg", "a picture");
            c.prepare();
            EXPECT_EQ(start_says(kind, c.picture), said_by(kind, c.new_run, c.continued, c.replay))
                << c.what << ", " << kind_name(kind);
            engine_at_work.release();
        }
    }
}

// Once open, the start's record lists what the run's log writes, and the hidden files
// that runs killed while writing left are gone (the user's look-alikes stay).
TEST(RunStartTest, TheRecordGoesToTheLogAndTheLeftoversAreCleared) {
    for (RunStartKind kind : kKinds) {
        ScopedTempDir dir;
        write_file("g.jpg", "a picture");
        write_file(".best.jpg.Q7xk2P", "left by a kill");
        write_file(".g.jpg.abcdef", "the user's");
        {
            Log log("logfile.txt", nullptr);
            RunStart start(kind, log);
            ASSERT_TRUE(start.lock().ok()) << kind_name(kind);
            ASSERT_TRUE(start.open("g.jpg").ok()) << kind_name(kind);
            log.printf("Leyendo imagen\n");
            EXPECT_FALSE(std::filesystem::exists(".best.jpg.Q7xk2P")) << kind_name(kind);
            EXPECT_TRUE(std::filesystem::exists(".g.jpg.abcdef")) << kind_name(kind);
        }
        EXPECT_TRUE(record_lists(".", "logfile.txt")) << kind_name(kind);
        EXPECT_TRUE(check_output_folder(".", "g.jpg").ok()) << kind_name(kind);
    }
}

// In a folder where no file can be made (a read-only file system mounted in a mount
// namespace of a child's own), every kind of start is refused before anything, the
// replay as the engine's own runs are.
TEST(RunStartTest, AFolderThatTakesNoFilesRefusesEveryKindOfStart) {
    for (RunStartKind kind : kKinds) {
        ScopedTempDir dir;
        write_file("g.jpg", "a picture");
        ASSERT_EQ(mkdir("disk", 0755), 0);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(said[0]);
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "disk", "tmpfs", MS_RDONLY, "size=64k") != 0 || chdir("disk") != 0) {
                const std::string why = std::strerror(errno);
                (void)!write(said[1], why.data(), why.size());
                _exit(77);
            }
            const std::string message = start_says(kind, "../g.jpg");
            (void)!write(said[1], message.data(), message.size());
            _exit(0);
        }
        close(said[1]);
        std::string message;
        char buffer[512];
        ssize_t n;
        while ((n = read(said[0], buffer, sizeof buffer)) > 0) {
            message.append(buffer, static_cast<std::size_t>(n));
        }
        close(said[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "no read-only file system can be mounted here: " << message;
        }
        EXPECT_EQ(message, "Error, no se pueden crear ficheros en el directorio de trabajo '" +
                               dir.path() + "/disk'\n")
            << kind_name(kind);
    }
}

}  // namespace
