// The engine program end to end, each case in a fresh temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "parameters/config.h"
#include "folder/folder_lock.h"
#include "image/image_file.h"
#include "parameters/parameter_table.h"
#include "test_support.h"

namespace {

// What one run of the engine left behind, as run_tarnix fills it after waiting for the process. A
// status of -1 means that a signal ended the engine, since an exit status read by the parent lies
// between 0 and 255.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// What the engine's process gets besides its arguments and environment.
struct ChildSetup {
    // Options of a tmpfs mounted on ./disk in a mount namespace of the engine's own; the
    // engine then runs in ./disk (its picture is "../NAME"). Empty: no mount.
    std::string tmpfs;
    // Like `fill`, this has an effect only with a non-empty `tmpfs`: set_up_child returns before
    // both when there is nothing to mount.
    bool read_only = false;  // the tmpfs is mounted read-only
    bool fill = false;       // the tmpfs is filled before the engine starts
    // In bytes, set as both the soft and the hard limit, so the engine cannot raise it again.
    // RLIM_INFINITY leaves the inherited limit alone.
    rlim_t address_space = RLIM_INFINITY;
};

// The status of a child that could not set itself up as asked (no right to mount).
constexpr int kSetupRefused = 77;

// Runs in the child between fork and execve, so the limit, the mount and the change of directory
// reach the engine and leave the test's own process as it was. A failure ends in _exit, not in a
// return, or the child would go on and start an engine without the conditions asked for.
void set_up_child(const ChildSetup& setup) {
    if (setup.address_space != RLIM_INFINITY) {
        rlimit limit{setup.address_space, setup.address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(kSetupRefused);
        }
    }
    if (setup.tmpfs.empty()) {
        return;
    }
    mkdir("disk", 0755);
    // The order matters. The namespace comes first, then its mounts are made private, or the new
    // mount could spread to the namespace it was copied from. The chdir comes last: done before
    // the mount, it would leave the engine in the directory underneath, not in the tmpfs.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "disk", "tmpfs", setup.read_only ? MS_RDONLY : 0, setup.tmpfs.c_str()) !=
            0 ||
        chdir("disk") != 0) {
        _exit(kSetupRefused);
    }
    // Whole blocks go first for speed, until a write fails: "size=256k" has room for at most 64
    // blocks of 4096 bytes. Single bytes then use up what a refused block may have left, so that
    // not even a short file fits afterwards.
    if (setup.fill) {
        const int fd = open("filler", O_WRONLY | O_CREAT, 0644);
        static const char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
}

// Runs the engine in the current directory with `args` and `env` (NAME=value entries
// added to a minimal environment). An engine that hangs is ended after ten minutes and
// reported as killed (status -1).
Outcome run_tarnix(const std::vector<std::string>& args, std::vector<std::string> env = {},
                   const ChildSetup& setup = {}) {
    // The strings live here and execve gets pointers into them. The pointers are taken once the
    // vector is complete, because a later insertion could move the strings and leave the pointers
    // dangling. The program's path is argv[0], and a null pointer ends the array.
    std::vector<std::string> argv_storage = {TARNIX_PATH};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The engine sees these entries and nothing of the test's own environment, so its character
    // set depends on the LC_ALL a test passes and not on the machine. `env` is taken by value so
    // that it can be extended here.
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // The output files are opened before set_up_child, which may change to ./disk. They thus
        // stay in the test's directory, where the parent reads them, and take no room on a tmpfs
        // that is full or read-only.
        std::freopen("stdout.txt", "w", stdout);
        std::freopen("stderr.txt", "w", stderr);
        set_up_child(setup);
        alarm(600);  // kept across execve
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. Status 127 is the shell's for a command that could not
        // be run, and differs from the 0, 1 and 255 the tests expect of the engine.
        _exit(127);
    }
    Outcome outcome;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Just the low eight bits of an exit status reach the parent, so the -1 that tarnix_main
    // returns for a run that could not start is seen as 255 in the tests below.
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = read_file("stdout.txt");
    outcome.err = read_file("stderr.txt");
    // Removed so that the folder holds no files of the test's own: several tests compare listings
    // from before and after a run, and these two would show up as a difference.
    std::filesystem::remove("stdout.txt");
    std::filesystem::remove("stderr.txt");
    return outcome;
}

// The 22 values in command-line order, so that index i holds argument i + 1. Tests change single
// values by index: [2] is the iteration limit, [3] the tolerated error and [21] laplace_lambda.
std::vector<std::string> arguments(const std::string& image, const std::string& pop_size) {
    return {image,  pop_size, "1000", "0.02",  "0",     "1",   "0",   "0",   "0",   "0.05", "0.05",
            "0.02", "0.02",   "0.5",  "0.007", "0.007", "0.5", "7.9", "0.1", "0.0", "7.0",  "3.0"};
}

// With a start position of 0, rfind can match only at the beginning and does not search the rest
// of the text. A text shorter than the prefix gives false.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// With no values parse_arguments reports a wrong count, which tarnix_main answers with a notice
// and not with an exit: the run goes on with the defaults in Config. The picture is copied under
// the name the engine then looks for.
TEST(TarnixProgramTest, WithoutArgumentsRestoresPruebaWithTheDefaults) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("../../samples/prueba.jpg"), "prueba.jpg");
    Outcome run = run_tarnix({}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        starts_with(run.out,
                    "Restauración de imagenes grises\n"
                    "Algoritmo genético con restriccion Laplaciana\n"
                    "Error: No se especificaron correctamente todos los argumentos.\n\n"
                    "No llame directamente a tarnix.exe, utilice en su lugar brilox.exe para\n"
                    "utilizar el algoritmo genético.\n"
                    "Leyendo imagen 'prueba.jpg'\n"))
        << run.out;
    // One byte for each pixel: 128 x 128 = 16384.
    EXPECT_NE(run.out.find("\n\tThe original raw data occupies 16384 bytes"), std::string::npos);
    EXPECT_NE(run.err.find("Image is cast into float \n"), std::string::npos);

    // The banner and the notice stay out of the log.
    const std::string log = read_file("logfile.txt");
    // The sizes can be checked by hand: 16384 pixels and 52 bytes more make 16436 for a
    // chromosome, and 60 x 16436 + 8 = 986168 for the population. The accented letter is the
    // single Latin-1 byte F3 although this run's console is UTF-8.
    EXPECT_TRUE(starts_with(log,
                            "Leyendo imagen 'prueba.jpg'\n"
                            "Leida imagen 128 filas y 128 columnas\n"
                            "Cromosoma original ocupa 16436 bytes\n"
                            "Transformada imagen en torig\n"
                            "Inicializando la poblaci\xF3n de 60 cromosomas... \n"
                            "0123456789Memoria utilizada para la poblaci\xF3n: 986168 bytes\n"))
        << log;
    EXPECT_EQ(decode_jpeg("torig.jpg").shape(), "128x128x1");
}

// The same message is looked for in two encodings: under C.UTF-8 the accented letter takes two
// bytes on the console, under C it is the one byte F3. The log keeps F3 in both settings; the
// first test checks it under UTF-8, this one after the run under C.
TEST(TarnixProgramTest, ConsoleFollowsTheTerminalCharacterSet) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    Outcome utf8 = run_tarnix(arguments("g.jpg", "2"), {"LC_ALL=C.UTF-8"});
    EXPECT_NE(utf8.out.find("Inicializando la población de 2"), std::string::npos);
    // The second run shares the first one's folder. It is not refused, because the engine takes
    // files recorded as its own results for replaceable.
    Outcome latin1 = run_tarnix(arguments("g.jpg", "2"), {"LC_ALL=C"});
    EXPECT_NE(latin1.out.find("Inicializando la poblaci\xF3n de 2"), std::string::npos);
    EXPECT_NE(read_file("logfile.txt").find("poblaci\xF3n"), std::string::npos);
}

// These errors arise once the folder has been opened, so they are looked for at the end of the
// log. Errors found before that, such as a bad option, reach the console alone and are tested
// further down.
TEST(TarnixProgramTest, RunsThatCannotStartExitWithMinusOne) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    write_file("tiny.pgm", "P5\n2 2\n255\nabcd");
    // The values sit at the edges of what is accepted: a population of 0, a 2 x 2 picture where 3
    // x 3 is the least, and a name of 1024 characters where 1023 is the most. A population that is
    // no number gets the same message as 0.
    struct Case {
        std::vector<std::string> args;
        const char* log_ends_with;
    } cases[] = {
        {arguments("g.jpg", "0"), "mayor que 0\n"},
        {arguments("g.jpg", "sesenta"), "mayor que 0\n"},
        {arguments("nothing-here.jpg", "5"),
         "Error, no se pudo leer la imagen 'nothing-here.jpg'\n"},
        {arguments("tiny.pgm", "5"), "al menos 3 filas y 3 columnas\n"},
        {arguments(std::string(1024, 'x'), "5"), "supera los 1023 caracteres\n"},
        {arguments("fifo.jpg", "5"), "Error, no se pudo leer la imagen 'fifo.jpg'\n"},
        {arguments("folder.jpg", "5"), "Error, no se pudo leer la imagen 'folder.jpg'\n"},
        {arguments("device.jpg", "5"), "Error, no se pudo leer la imagen 'device.jpg'\n"},
        {arguments("claims.pgm", "5"), "Error, no se pudo leer la imagen 'claims.pgm'\n"},
    };
    // A FIFO without a writer, which an ordinary open would wait on for good.
    ASSERT_EQ(mkfifo("fifo.jpg", 0600), 0);
    // Names that exist but are no ordinary files: a directory, and a link to a device that
    // delivers zeros without end, so an attempt to read it to its end would not finish.
    std::filesystem::create_directory("folder.jpg");
    std::filesystem::create_symlink("/dev/zero", "device.jpg");
    // The header announces 3000 x 3000 = 9,000,000 values and three follow, so the picture must be
    // refused as unreadable and not filled up.
    write_file("claims.pgm", "P2\n3000 3000\n255\n0 1 2\n");
    for (const Case& k : cases) {
        Outcome run = run_tarnix(k.args, {"LC_ALL=C"});
        EXPECT_EQ(run.status, 255) << k.log_ends_with;
        std::string log = read_file("logfile.txt");
        // The length is tested first: for a log shorter than the expected ending the unsigned
        // subtraction would wrap around, and substr would throw instead of letting the check fail
        // with the log shown.
        EXPECT_TRUE(log.size() >= strlen(k.log_ends_with) &&
                    log.substr(log.size() - strlen(k.log_ends_with)) == k.log_ends_with)
            << log;
    }
}

// Each of `lines` occurs in `text`, in this order.
::testing::AssertionResult in_order(const std::string& text,
                                    const std::vector<std::string>& lines) {
    // The search for a line starts where the match before it ended, so a line listed several
    // times, like "Escribiendo fichero log", has to occur that often. Taking the earliest match
    // leaves the most text for the lines that follow, so no valid order is missed.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::size_t found = text.find(line, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing after offset " << at << ": " << line;
        }
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// Follows one short run through what it leaves: the log, the numbered pictures, the page, the TIFF
// and the error plot. The tolerance is set so low that the iteration limit ends the run, which
// fixes the closing message.
TEST(TarnixProgramTest, WholeRunLeavesItsLogImagesAndFinalPage) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    std::vector<std::string> args = arguments("g.jpg", "10");
    args[2] = "20";   // iteration limit
    args[3] = "1.0";  // tolerated error, far below the first errors of a 32 x 32 picture
    Outcome run = run_tarnix(args, {"LC_ALL=C"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string log = read_file("logfile.txt");
    // For 32 x 32 pixels a chromosome takes 1024 + 52 = 1076 bytes, and ten of them 10 x 1076 + 8
    // = 10768. With a limit of 20 the last iteration reported is 19. The errors and times vary
    // between runs, so those lines are matched up to the value.
    EXPECT_TRUE(in_order(
        log,
        {"Leyendo imagen 'g.jpg'\n", "Leida imagen 32 filas y 32 columnas\n",
         "Cromosoma original ocupa 1076 bytes\n", "Transformada imagen en torig\n",
         "Inicializando la poblaci\xF3n de 10 cromosomas... \n",
         "012345678Memoria utilizada para la poblaci\xF3n: 10768 bytes\n",
         "Escribiendo fichero log\n", "--Iteraci\xF3n 1   mejor mse: ", "Escribiendo fichero log\n",
         "--Iteraci\xF3n 19   mejor mse: ", "Escribiendo fichero log\n",
         "--------------------------------------------------------\n"
         "--Se alcanz\xF3 el l\xEDmite de 20 iteraciones\n"
         "Tiempo empleado: 0m:",
         "Velocidad media global: ",
         "Escribiendo a disco el mejor ajuste: best.jpg\n"
         "Escribiendo fichero log\n"
         "Liberando memoria de poblaci\xF3n\n"}))
        << log;
    // in_order accepts further text after its last line; this check makes that line the end of the
    // log.
    EXPECT_TRUE(log.ends_with("Liberando memoria de poblaci\xF3n\n"));

    // Twenty pictures, 0.jpg to 9.jpg and t0.jpg to t9.jpg, are expected. Decoding them shows that
    // they are whole JPEG files and not merely names in the folder.
    for (int d = 0; d <= 9; ++d) {
        for (const std::string& name :
             {std::to_string(d) + ".jpg", "t" + std::to_string(d) + ".jpg"}) {
            DecodedJpeg jpeg = decode_jpeg(name);
            EXPECT_EQ(jpeg.rows, 32) << name;
            EXPECT_EQ(jpeg.components, 1) << name;
        }
    }
    const std::string page = read_file("vista.htm");
    // A finished page must not reload itself, so the word may not occur anywhere in it.
    EXPECT_EQ(page.find("refresh"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"9.jpg\"><br>\n<img src=\"t0.jpg\">"), std::string::npos);
    EXPECT_NE(page.find("Mejor ajuste: <img src=\"best.jpg\">"), std::string::npos);
    EXPECT_NE(page.find("--Se alcanz\xF3 el l\xEDmite de 20 iteraciones<br>"), std::string::npos);

    // In TIFF, compression 5 is LZW and photometric 1 means that 0 is black. With 256 rows to a
    // strip, the 32 rows of this picture fit in a single one.
    TiffFields tif = read_tiff_fields("best.tif");
    EXPECT_EQ(tif.width, 32u);
    EXPECT_EQ(tif.length, 32u);
    EXPECT_EQ(tif.bits, 8);
    EXPECT_EQ(tif.compression, 5);
    EXPECT_EQ(tif.photometric, 1);
    EXPECT_EQ(tif.document, "cviptotiff");
    EXPECT_EQ(tif.description, "converted CVIP file");
    EXPECT_EQ(tif.rows_per_strip, 256u);
    // An ASSERT, because the next line indexes the row and would read outside a shorter one.
    ASSERT_EQ(tif.first_row.size(), 32u);
    EXPECT_EQ(tif.first_row[5], 255) << "the white frame";
    EXPECT_NE(run.err.find("cviptotiff: writing 32x32 gray scale TIFF file - best.tif.\n"),
              std::string::npos);

    // The plot: a black frame, a light gray tolerance line at the row the first error
    // gives, white elsewhere (JPEG blurs the values a little).
    const std::size_t at = log.find("mejor mse: ") + 11;
    // The offset 11 is the length of "mejor mse: ". The first occurrence belongs to iteration 1,
    // and stod stops at the first character that is no part of the number.
    const double first_error = std::stod(log.substr(at));
    // The 1.0 is the tolerated error given above, scaled so that the first error spans the plot's
    // height. With a first error of 50, 1 / 50 x 199 = 3.98 is cut to 3 and the line lies at row
    // 197; a smaller first error moves it up.
    const int line_row = 200 - static_cast<int>(1.0 / first_error * 199);
    // Keeps the line clear of the frame at rows 0 and 199, where it could not be told apart. This
    // holds for first errors above 1 and up to 99.5: at 100 the formula gives row 199.
    ASSERT_GT(line_row, 1);
    ASSERT_LT(line_row, 199);
    DecodedJpeg plot = decode_jpeg("error.jpg");
    ASSERT_EQ(plot.rows, 200);
    ASSERT_EQ(plot.cols, 400);
    // The samples lie row by row, 400 to a row. The cast makes them int for the comparisons.
    auto px = [&](int r, int c) { return static_cast<int>(plot.samples[r * 400 + c]); };
    // Samples are taken every 40 columns, away from the corners. The bounds are wide for the JPEG
    // blur but do not overlap: below 60 is frame, 170 to 230 is the line.
    for (int c = 20; c < 380; c += 40) {
        EXPECT_LT(px(0, c), 60) << "top frame at " << c;
        EXPECT_LT(px(199, c), 60) << "bottom frame at " << c;
        EXPECT_NEAR(px(line_row, c), 200, 30) << "tolerance line at " << c;
    }
    for (int r = 20; r < 180; r += 40) {
        EXPECT_LT(px(r, 0), 60);
        EXPECT_LT(px(r, 399), 60);
    }
    // Looks four rows below the line, or four above when the frame is too near: for row 197, 201
    // is outside the plot, so row 193 is read.
    EXPECT_GT(px(line_row + 4 < 196 ? line_row + 4 : line_row - 4, 300), 225) << "white around";
}

TEST(TarnixProgramTest, ABestTifThatCannotBeCreatedEndsWithOne) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    // A directory with something in it can be neither opened as a file, nor replaced by a rename,
    // nor removed by a plain delete, so writing best.tif fails even for a user with all rights.
    // Unlike a user's file under that name, it does not stop the run from starting.
    std::filesystem::create_directories("best.tif/occupied");
    std::vector<std::string> args = arguments("g.jpg", "4");
    args[2] = "3";
    Outcome run = run_tarnix(args, {"LC_ALL=C"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cviptotiff: error opening TIFF file\n"), std::string::npos);
    // The log ends at this line: the closing lines of a complete run, such as the one on freeing
    // the population, do not follow.
    EXPECT_TRUE(
        read_file("logfile.txt").ends_with("Escribiendo a disco el mejor ajuste: best.jpg\n"));
}

TEST(TarnixProgramTest, ARunThatWouldNotFitUnderTheAddressSpaceLimitDoesNotStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // GCC announces the sanitizer by a macro, Clang through __has_feature. The test of the feature
    // is nested because a compiler without __has_feature could not parse it in the same condition
    // as the defined().
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
#endif
    ScopedTempDir dir;
    // About a gigabyte for 60 candidates: within the machine, beyond the limit.
    write_file("big.pgm", "P5\n3000 3000\n255\nx");
    ChildSetup setup;
    // This is 536,870,912 bytes. At only one byte a pixel, 60 candidates of 9,000,000 pixels
    // already need 540,000,000, so the population cannot fit whatever else the process uses.
    setup.address_space = 512u << 20;
    Outcome run = run_tarnix(arguments("big.pgm", "60"), {"LC_ALL=C"}, setup);
    EXPECT_EQ(run.status, 255) << run.out;
    EXPECT_TRUE(read_file("logfile.txt")
                    .ends_with("Error, memoria insuficiente para 60 cromosomas de 3000x3000\n"))
        << read_file("logfile.txt");
}

TEST(TarnixProgramTest, ResultsThatCouldNotBeWrittenEndWithOneNamingThem) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    // The occupied directory blocks a single snapshot. Unlike the blocked best.tif above, this
    // lets the run go on to its end and name the missing file last, on the console and in the log.
    std::filesystem::create_directories("5.jpg/occupied");
    std::vector<std::string> args = arguments("g.jpg", "4");
    args[2] = "10";
    Outcome run = run_tarnix(args, {"LC_ALL=C"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with("Error, no se pudo escribir el fichero '5.jpg'\n")) << run.out;
    EXPECT_TRUE(
        read_file("logfile.txt").ends_with("Error, no se pudo escribir el fichero '5.jpg'\n"));
    // One failed file must not cost the others: the best picture and the final page are still
    // written.
    EXPECT_TRUE(file_exists("best.jpg"));
    EXPECT_EQ(read_file("vista.htm").find("refresh"), std::string::npos) << "the final page";
}

TEST(TarnixProgramTest, AFullDiskEndsWithOneNamingTheMissingResults) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    ChildSetup setup;
    setup.tmpfs = "size=256k";
    setup.fill = true;
    // The engine runs inside ./disk, so the picture, which stays in the test's directory, is
    // reached through the parent directory.
    std::vector<std::string> args = arguments("../g.jpg", "4");
    args[2] = "10";
    Outcome run = run_tarnix(args, {"LC_ALL=C"}, setup);
    // The child ended with this status before any engine was started, so there is nothing to
    // judge. Mounting commonly needs rights that an ordinary user or a container lacks.
    if (run.status == kSetupRefused) {
        GTEST_SKIP() << "no right to mount a small file system here";
    }
    EXPECT_EQ(run.status, 1);
    // The output ends in a newline, so the search begins one character before it and finds the end
    // of the line before. With no earlier newline, npos + 1 is 0 and the whole text counts as the
    // last line.
    const std::size_t last = run.out.rfind('\n', run.out.size() - 2);
    const std::string last_line = run.out.substr(last + 1);
    EXPECT_EQ(last_line.rfind("Error, no se pudieron escribir los ficheros 'torig.jpg', ", 0), 0u)
        << last_line;
    // A sample from different stages of the run. The console is checked and not the log, which
    // lies on the full disk inside the engine's own mount namespace, out of this process's sight.
    for (const char* name : {"'vista.htm'", "'0.jpg'", "'t9.jpg'", "'error.jpg'", "'best.jpg'"}) {
        EXPECT_NE(last_line.find(name), std::string::npos) << name;
    }
}

// On a read-only file system no log can be created either, so the refusal has to reach the
// console. It names the mounted directory, which shows that the engine checked the one it runs in.
TEST(TarnixProgramTest, AFolderThatTakesNoFilesIsRefusedBeforeTheRun) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    ChildSetup setup;
    setup.tmpfs = "size=256k";
    setup.read_only = true;
    Outcome run = run_tarnix(arguments("../g.jpg", "4"), {"LC_ALL=C"}, setup);
    if (run.status == kSetupRefused) {
        GTEST_SKIP() << "no right to mount a small file system here";
    }
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(
        run.out.ends_with("Error, no se pueden crear ficheros en el directorio de trabajo '" +
                          dir.path() + "/disk'\n"))
        << run.out;
    EXPECT_EQ(run.out.find("Leyendo imagen"), std::string::npos) << "nothing was started";
}

TEST(TarnixProgramTest, TemporaryFilesOfKilledRunsAreClearedAndNothingElse) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    // As a run killed while writing leaves them where temporary files need names.
    for (const char* stale : {".best.jpg.Q7xk2P", ".vista.htm.000000", ".t3.jpg.abcDEF"}) {
        // The form that gets cleared is a dot, the name of a result, another dot and six letters
        // or digits.
        write_file(stale, std::string(3000, 'x'));
    }
    // Each of these misses that form in one point: g.jpg is no result's name, "notes" has five
    // letters and not six, and the last name does not begin with a dot.
    for (const char* users : {".g.jpg.abcdef", ".best.jpg.notes", "best.jpg.abcdef"}) {
        write_file(users, "the user's");
    }
    std::vector<std::string> args = arguments("g.jpg", "4");
    args[2] = "3";
    Outcome run = run_tarnix(args, {"LC_ALL=C"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') {
            hidden.push_back(name);
        }
    }
    // A directory is read in no particular order, so the names are sorted before they are compared
    // with a fixed list. What remains is the user's two hidden files and the engine's record of
    // its results.
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden,
              (std::vector<std::string>{".best.jpg.notes", ".g.jpg.abcdef", ".tarnix-resultados"}));
    // Not a hidden name, so the list above cannot show it; its content proves that it was neither
    // removed nor rewritten.
    EXPECT_EQ(read_file("best.jpg.abcdef"), "the user's");
}

// Every file of the folder and its content (a link as "-> target").
std::vector<std::pair<std::string, std::string>> listing() {
    // A snapshot that two calls can compare with ==. A link is given by its target and not by the
    // content behind it, so a link replaced by a file with the same content is noticed. Sorting
    // makes the result independent of the directory's order.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        files.emplace_back(name, entry.is_symlink()
                                     ? "-> " + std::filesystem::read_symlink(name).string()
                                     : read_file(name));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(TarnixProgramTest, TheUsersFilesUnderTheEnginesNamesAreRefusedAndLeftAsTheyWere) {
    // The ending for one file; it starts with the quote that closes the file's name. The next
    // string is the plural ending for several files, and starts after the last closing quote.
    const std::string mine =
        "' del directorio de trabajo no lo escribi\xC3\xB3 el motor y lleva el "
        "nombre de uno de sus resultados; no se sustituye: mu\xC3\xA9valo o "
        "ejecute el motor en otro directorio\n";
    const std::string ours =
        " del directorio de trabajo no los escribi\xC3\xB3 el motor y llevan los "
        "nombres de sus resultados; no se sustituyen: mu\xC3\xA9valos o ejecute "
        "el motor en otro directorio\n";
    // When the picture itself bears a result's name two errors are expected, one about the picture
    // and one about the file. In the strings a hex escape takes in all hex digits that follow it,
    // so the literal is broken where the next letter is an "a".
    struct Case {
        const char* what;
        std::vector<std::string> users;  // files of the user's, beside g.jpg
        std::string picture;
        std::string message;
    } cases[] = {
        {"two photos", {"0.jpg", "1.jpg"}, "g.jpg", "Error, los ficheros '0.jpg', '1.jpg'" + ours},
        {"the picture is one of the names",
         {"0.jpg"},
         "0.jpg",
         "Error, la imagen '0.jpg' es el fichero '0.jpg' de los resultados del motor y se "
         "sustituir\xC3\xAD"
         "a; c\xC3\xB3piela con otro nombre o ejecute el motor en otro directorio\n"
         "Error, el fichero '0.jpg" +
             mine},
        {"a link where the log goes",
         {"logfile.txt"},
         "g.jpg",
         "Error, el fichero 'logfile.txt" + mine},
        {"notes and a page",
         {"logfile.txt", "vista.htm", "best.tif"},
         "g.jpg",
         "Error, los ficheros 'logfile.txt', 'vista.htm', 'best.tif'" + ours},
    };
    for (const Case& k : cases) {
        ScopedTempDir dir;
        std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
        for (const std::string& name : k.users) {
            // The case with logfile.txt alone uses a link to another file. An engine that opened
            // its log through the link would overwrite shared.txt, which the listing would show.
            // The other cases put ordinary files under the names.
            if (name == "logfile.txt" && k.users.size() == 1) {
                write_file("shared.txt", "someone else's");
                std::filesystem::create_symlink("shared.txt", name);
            } else {
                std::filesystem::copy_file(testdata("gray32.jpg"), name);
            }
        }
        // Taken once the user's files are in place. Equality afterwards also means that the engine
        // left neither a log, nor a record, nor a file of its lock.
        const auto before = listing();
        Outcome run = run_tarnix(arguments(k.picture, "4"), {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(run.status, 255) << k.what;
        EXPECT_TRUE(run.out.ends_with(k.message)) << k.what << "\n" << run.out;
        EXPECT_EQ(run.out.find("Leyendo"), std::string::npos) << k.what;
        EXPECT_EQ(listing(), before) << k.what << ": nothing written, the log included";
    }
}

TEST(TarnixProgramTest, ANumberNotWhollyANumberIsRefusedByPositionAndNameBeforeAnything) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    const auto before = listing();
    // Texts that begin like a valid number and then go on: a thousands separator in a whole
    // number, a decimal comma, and a trailing space. A reader that stopped at the first foreign
    // character would take them as 20, 0 and 0.0.
    struct Case {
        std::size_t index;  // in the arguments: the position less 1
        const char* text;
        const char* start;
    } cases[] = {
        {2, "20.000", "Error, el argumento 3 (max_iter) no es un n\xC3\xBAmero entero"},
        {3, "0,5", "Error, el argumento 4 (tolerated_error) no es un n\xC3\xBAmero real"},
        {19, "0.0 ", "Error, el argumento 20 (noise_mean) no es un n\xC3\xBAmero real"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = arguments("g.jpg", "4");
        args[k.index] = k.text;
        Outcome run = run_tarnix(args, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(run.status, 255) << k.text;
        // The banner comes before the message, so the text is cut at the last "Error". The refused
        // value must close the message in quotes, its trailing space included.
        const std::string last = run.out.substr(run.out.rfind("Error"));
        EXPECT_EQ(last.rfind(k.start, 0), 0u) << run.out;
        EXPECT_TRUE(last.ends_with(std::string(": '") + k.text + "'\n")) << run.out;
        EXPECT_EQ(listing(), before) << "nothing written, the log included";
    }
}

TEST(TarnixProgramTest, AFolderOfEarlierRunsIsReusedEvenAfterAKill) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    std::vector<std::string> args = arguments("g.jpg", "4");
    args[2] = "20";
    ASSERT_EQ(run_tarnix(args, {"LC_ALL=C"}).status, 0);
    ASSERT_EQ(run_tarnix(args, {"LC_ALL=C"}).status, 0) << "a finished run's folder";

    // A long run killed once its first snapshot and its log are there.
    args[2] = "4294967295";
    // Started by hand, because run_tarnix waits for the engine's end and this one has to be killed
    // on the way.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv = {const_cast<char*>(TARNIX_PATH)};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        char* envp[] = {const_cast<char*>("LC_ALL=C"), nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    bool started = false;
    // 6000 tries with pauses of 10 ms. Both signs are needed: an iteration in the log and the
    // first snapshot on disk, so that the kill leaves real results behind.
    for (int tries = 0; tries < 6000 && !started; ++tries) {  // at most a minute
        started =
            read_file("logfile.txt").find("--Iteraci") != std::string::npos && file_exists("0.jpg");
        if (!started) {
            usleep(10000);
        }
    }
    // SIGKILL cannot be caught, so the engine gets no chance to save or tidy up. The kill and the
    // wait come before the ASSERT, which leaves the test when it fails and would otherwise leave
    // an engine running. After the wait the process is gone, and its folder lock with it.
    kill(pid, SIGKILL);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(started) << read_file("logfile.txt");

    args[2] = "20";
    Outcome again = run_tarnix(args, {"LC_ALL=C"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(read_file("logfile.txt").ends_with("Liberando memoria de poblaci\xF3n\n"));
}

TEST(TarnixProgramTest, ASecondEngineInABusyFolderRefusesAndTouchesNothing) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    // The files of the run under way, a hidden one a killed run left included.
    write_file("logfile.txt", "the first run's log");
    write_file("vista.htm", "the first run's page");
    write_file(".vista.htm.Ab12Cd", "left by a killed run");
    const auto before = listing();
    // The test's own process plays the first engine by holding the lock, which is why the message
    // must name getpid(). The files above have no record of the engine's, yet the refusal is about
    // the lock: it is taken before the folder's files are checked, and before stale temporary
    // files are cleared.
    FolderLock first_engine;
    ASSERT_EQ(first_engine.lock("."), FolderLockStatus::locked);

    Outcome run = run_tarnix(arguments("g.jpg", "4"), {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("Error, ya hay un motor en marcha en este directorio (proceso " +
                           std::to_string(getpid()) + ")"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(listing(), before);
}

// The page shows the original for every format the engine reads: a browser draws JPEG
// and PNG, so those are shown themselves and nothing else is written; a PBM, PGM, PPM or
// TIFF picture gets a PNG copy, recorded among the engine's results, whose pixels are
// the picture's as the engine read it. Only for such a picture is `original.png` one of
// the results' names.
TEST(TarnixProgramTest, ThePageShowsTheOriginalOfEveryFormatItReads) {
    const GrayImage gray = pattern_image(6, 8);
    const GrayImage colour = pattern_image(6, 8, 3);
    // The image keeps its colour bands apart, while a binary PPM stores the three values of a
    // pixel together, so they are interleaved here. The header gives the width first: 8 columns,
    // then 6 rows.
    auto ppm = [&] {
        std::string bytes = "P6\n8 6\n255\n";
        for (std::size_t i = 0; i < colour.band_size(); ++i) {
            for (int b = 0; b < 3; ++b) {
                bytes += static_cast<char>(colour.band(b)[i]);
            }
        }
        write_file("pic.ppm", bytes);
    };
    struct Case {
        const char* name;
        const char* picture;
        // Held as a function because the picture goes to a relative path: it may be written only
        // once the case's temporary directory is the current one. An ASSERT that fails inside
        // leaves this function alone, not the test.
        std::function<void()> make;
        bool copied;
        int bands;
    };
    const Case cases[] = {
        {"PGM", "pic.pgm", [&] { write_pgm("pic.pgm", gray); }, true, 1},
        {"PBM", "pic.pbm",
         [] {
             write_file("pic.pbm",
                        "P1\n8 6\n10110010\n01001101\n11100011\n00011100\n"
                        "10101010\n01010101\n");
         },
         true, 1},
        {"PPM", "pic.ppm", ppm, true, 3},
        {"TIFF", "pic.tif", [&] { ASSERT_TRUE(write_tiff_file("pic.tif", gray, TiffTags{})); },
         true, 1},
        {"JPEG", "pic.jpg", [&] { ASSERT_TRUE(write_jpeg_file("pic.jpg", gray)); }, false, 1},
        {"PNG", "pic.png", [&] { ASSERT_TRUE(write_png_file("pic.png", gray)); }, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        c.make();
        // A file of the user's under the copy's name: kept beside a picture that needs
        // no copy, and the run refused, naming it, beside one that does.
        write_file("original.png", "del usuario");
        std::vector<std::string> args = arguments(c.picture, "6");
        args[2] = "30";
        Outcome run = run_tarnix(args, {"LC_ALL=C.UTF-8"});
        // A picture that needs a copy takes two runs: the first must be refused and leave the
        // user's file whole, the second succeeds once that file is gone. For JPEG and PNG the
        // first run is already the one examined below.
        if (c.copied) {
            EXPECT_EQ(run.status, 255);
            EXPECT_NE(run.out.find("Error, el fichero 'original.png' del directorio de trabajo no "
                                   "lo escribió el motor"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(read_file("original.png"), "del usuario");
            std::filesystem::remove("original.png");
            run = run_tarnix(args, {"LC_ALL=C.UTF-8"});
        }
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string shown = c.copied ? "original.png" : c.picture;
        EXPECT_NE(read_file("vista.htm").find("Imagen original: <img src=\"" + shown + "\">"),
                  std::string::npos)
            << read_file("vista.htm");
        const std::string record = read_file(".tarnix-resultados");
        // The space before the name and the newline after it keep a longer name that merely
        // contains it from matching. The result is compared with `copied`, so a missing entry and
        // a needless one both fail.
        EXPECT_EQ(record.find(" original.png\n") != std::string::npos, c.copied) << record;
        if (!c.copied) {
            EXPECT_EQ(read_file("original.png"), "del usuario");
            continue;
        }
        const ReadResult picture = read_image_file(c.picture);
        const ReadResult copy = read_image_file("original.png");
        ASSERT_EQ(picture.status, ReadStatus::ok);
        ASSERT_EQ(copy.status, ReadStatus::ok);
        // The expected number is given by the case and not taken from the picture as read, so a
        // colour picture read as gray would be noticed even if the copy agreed with it.
        EXPECT_EQ(copy.image.bands(), c.bands);
        // The sizes are asserted before the pixels are compared, because std::equal takes the
        // length from its first range and would read past the end of a smaller second image.
        ASSERT_EQ(copy.image.rows(), picture.image.rows());
        ASSERT_EQ(copy.image.cols(), picture.image.cols());
        ASSERT_EQ(copy.image.bands(), picture.image.bands());
        for (int b = 0; b < copy.image.bands(); ++b) {
            EXPECT_TRUE(std::equal(copy.image.band(b), copy.image.band(b) + copy.image.band_size(),
                                   picture.image.band(b)))
                << "band " << b;
        }
    }
}

}  // namespace

// The cases cover an unknown option, a value that is not allowed, a value out of range, a
// repetition, an option after the picture, and an option at odds with argument 22. All are found
// before the folder is opened, so not even a log may appear.
TEST(TarnixProgramTest, BadOptionsAreRefusedInSpanishBeforeAnything) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    const auto before = listing();
    struct Case {
        std::vector<std::string> head;  // before the 22 values
        std::vector<std::string> tail;  // after them
        const char* lambda;
        const char* start;
    } cases[] = {
        {{"--modelo-entero"},
         {},
         "3.0",
         "Error, la opci\xC3\xB3n '--modelo-entero' no es del motor"},
        {{"--inicio=todo"},
         {},
         "3.0",
         "Error, la opci\xC3\xB3n '--inicio=todo' no es v\xC3\xA1lida"},
        {{"--busqueda-local=1.5"},
         {},
         "3.0",
         "Error, la opci\xC3\xB3n '--busqueda-local=1.5' no es"},
        {{"--modelo-completo", "--modelo-completo"},
         {},
         "3.0",
         "Error, la opci\xC3\xB3n '--modelo-completo' se da m\xC3\xA1s de una vez"},
        {{},
         {"--modelo-completo"},
         "3.0",
         "Error, la opci\xC3\xB3n '--modelo-completo' va despu\xC3\xA9s de la imagen"},
        {{"--modelo-completo"}, {}, "-0.5", "Error, con --modelo-completo el argumento 22"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = k.head;
        std::vector<std::string> values = arguments("g.jpg", "4");
        values[21] = k.lambda;
        // The order is the point of the test: options in front, the 22 values, then what wrongly
        // follows them.
        args.insert(args.end(), values.begin(), values.end());
        args.insert(args.end(), k.tail.begin(), k.tail.end());
        Outcome run = run_tarnix(args, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(run.status, 255) << k.start;
        const std::size_t error = run.out.rfind("Error");
        ASSERT_NE(error, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(error).rfind(k.start, 0), 0u) << run.out;
        EXPECT_EQ(listing(), before) << "nothing written, the log included";
    }
}

TEST(TarnixProgramTest, OptionsBeforeThePictureAreShownInTheLogAndOnThePage) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    std::vector<std::string> args = {"--modelo-completo", "--restriccion=variacion-total",
                                     "--inicio=filtros", "--busqueda-local=0.5"};
    // Kept apart from the options until the end, so that the indices remain those of arguments():
    // the four options in front would shift them by four.
    std::vector<std::string> values = arguments("g.jpg", "8");
    values[2] = "20";  // max_iter
    values[6] = "2";   // gray chromosomes
    values[7] = "2";   // compared through the blur
    values[8] = "1";   // the error with the restriction
    args.insert(args.end(), values.begin(), values.end());
    Outcome run = run_tarnix(args, {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The options appear in the order given and with their values. The line is plain ASCII, so the
    // same bytes are expected on a UTF-8 console and in the Latin-1 log.
    const std::string line =
        "Opciones del motor: --modelo-completo --restriccion=variacion-total --inicio=filtros "
        "--busqueda-local=0.5\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(read_file("logfile.txt").find(line), std::string::npos);
    const std::string page = read_file("vista.htm");
    EXPECT_NE(page.find("Opciones del motor: <b>--modelo-completo"), std::string::npos);
    // The word is searched from after its accented letter, so the check does not depend on how the
    // page encodes it.
    EXPECT_NE(page.find("squeda local"), std::string::npos);
}
