// The engine program end to end, each case in a fresh temporary directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the engine in the current directory with `args` and `env` (NAME=value entries
// added to a minimal environment).
Outcome run_tarnix(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv_storage = {TARNIX_PATH};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("stdout.txt", "w", stdout);
        std::freopen("stderr.txt", "w", stderr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Outcome outcome;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = read_file("stdout.txt");
    outcome.err = read_file("stderr.txt");
    std::filesystem::remove("stdout.txt");
    std::filesystem::remove("stderr.txt");
    return outcome;
}

std::vector<std::string> arguments(const std::string& image, const std::string& pop_size) {
    return {image,  pop_size, "1000", "0.02",  "0",     "1",   "0",   "0",   "0",   "0.05", "0.05",
            "0.02", "0.02",   "0.5",  "0.007", "0.007", "0.5", "7.9", "0.1", "0.0", "7.0",  "3.0"};
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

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
    EXPECT_NE(run.out.find("\n\tThe original raw data occupies 16384 bytes"), std::string::npos);
    EXPECT_NE(run.err.find("Image is cast into float \n"), std::string::npos);

    // The banner and the notice stay out of the log.
    const std::string log = read_file("logfile.txt");
    EXPECT_TRUE(starts_with(log,
                            "Leyendo imagen 'prueba.jpg'\n"
                            "Leida imagen 128 filas y 128 columnas\n"
                            "Cromosoma original ocupa 16436 bytes\n"
                            "Transformada imagen en torig\n"
                            "Inicializando la poblaci\xF3n de 60 cromosomas... \n"
                            "0123456789Memoria utilizada para la poblaci\xF3n: 986168 bytes\n"))
        << log;
    DecodedJpeg torig = decode_jpeg("torig.jpg");
    EXPECT_EQ(torig.rows, 128);
    EXPECT_EQ(torig.cols, 128);
    EXPECT_EQ(torig.components, 1);
}

TEST(TarnixProgramTest, ConsoleFollowsTheTerminalCharacterSet) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    Outcome utf8 = run_tarnix(arguments("g.jpg", "2"), {"LC_ALL=C.UTF-8"});
    EXPECT_NE(utf8.out.find("Inicializando la población de 2"), std::string::npos);
    Outcome latin1 = run_tarnix(arguments("g.jpg", "2"), {"LC_ALL=C"});
    EXPECT_NE(latin1.out.find("Inicializando la poblaci\xF3n de 2"), std::string::npos);
    EXPECT_NE(read_file("logfile.txt").find("poblaci\xF3n"), std::string::npos);
}

TEST(TarnixProgramTest, RunsThatCannotStartExitWithMinusOne) {
    ScopedTempDir dir;
    std::filesystem::copy_file(testdata("gray32.jpg"), "g.jpg");
    write_file("tiny.pgm", "P5\n2 2\n255\nabcd");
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
    };
    for (const Case& k : cases) {
        Outcome run = run_tarnix(k.args, {"LC_ALL=C"});
        EXPECT_EQ(run.status, 255) << k.log_ends_with;
        std::string log = read_file("logfile.txt");
        EXPECT_TRUE(log.size() >= strlen(k.log_ends_with) &&
                    log.substr(log.size() - strlen(k.log_ends_with)) == k.log_ends_with)
            << log;
    }
}

}  // namespace
