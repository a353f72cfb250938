// tarnix-study end to end, each case in a fresh temporary directory: planning, running,
// resuming, failed runs, bad study files, and a run against the engine program itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text/csv.h"
#include "image/image_file.h"
#include "plan/plan.h"
#include "records/record.h"
#include "plan/study_parameters.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `argv` in the current directory, its output captured; waits for it.
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("out.txt", "w", stdout);
        std::freopen("err.txt", "w", stderr);
        for (const std::string& e : env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = read_file("out.txt");
    outcome.err = read_file("err.txt");
    return outcome;
}

Outcome study(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TARNIX_STUDY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return run(all);
}

void copy_sample(const std::string& name) {
    fs::copy_file(std::string(SAMPLES_DIR) + "/" + name, name,
                  fs::copy_options::overwrite_existing);
}

std::string study_text(int replicates, const std::string& sweep, int max_iter = 3000,
                       int seed = 11) {
    return "pictures = [\"prueba.jpg\"]\nreplicates = " + std::to_string(replicates) +
           "\nseed = " + std::to_string(seed) + "\n[base]\nmax_iter = " + std::to_string(max_iter) +
           "\ntolerated_error = 0\nchrom_mode = 2\n[sweep]\n" + sweep;
}

std::vector<PlannedRun> plan_in(const std::string& dir) {
    std::string error;
    auto plan = read_plan(dir, error);
    EXPECT_TRUE(plan) << error;
    return plan ? *plan : std::vector<PlannedRun>{};
}

// Every record of a study folder, by id, with the times and the memory of the run's
// process left out: what must be the same however the study ran.
std::map<std::string, std::string> records_without_times(const std::string& dir) {
    std::map<std::string, std::string> records;
    for (const auto& entry : fs::directory_iterator(dir + "/runs")) {
        if (entry.path().extension() != ".toml") {
            continue;
        }
        std::string kept;
        for (const std::string& line : {read_file(entry.path().string())}) {
            std::size_t start = 0;
            while (start < line.size()) {
                std::size_t end = line.find('\n', start);
                const std::string one = line.substr(start, end - start);
                if (one.rfind("wall_s", 0) != 0 && one.rfind("cpu_s", 0) != 0 &&
                    one.rfind("max_rss_kib", 0) != 0) {
                    kept += one + "\n";
                }
                start = end == std::string::npos ? line.size() : end + 1;
            }
        }
        records[entry.path().stem().string()] =
            kept + read_file(trajectory_path(dir, entry.path().stem().string()));
    }
    return records;
}

std::size_t count_records(const std::string& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir + "/runs", ec)) {
        n += entry.path().extension() == ".toml" ? 1 : 0;
    }
    return n;
}

// The processes running `run-one` for study folder `dir`.
std::vector<pid_t> run_one_processes(const std::string& dir) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = read_file(entry.path().string() + "/cmdline");
        for (char& c : cmdline) {
            c = c == '\0' ? ' ' : c;
        }
        if (cmdline.find(" run-one " + dir + " ") != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

template <class Done>
bool wait_until(Done done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(StudyPlanTest, IdsAndSeedsAreStableDistinctAndAppended) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", study_text(3, "pop_size = [30, 60]\n"));
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    const std::string first = read_file("s/plan.csv");
    const std::vector<PlannedRun> before = plan_in("s");
    ASSERT_EQ(before.size(), 6u);

    // Planned again, with the plan removed: the same ids and seeds.
    fs::remove("s/plan.csv");
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    EXPECT_EQ(read_file("s/plan.csv"), first);

    // More replicates and one more value: the old runs keep their place, id and seed.
    write_file("s.toml", study_text(5, "pop_size = [30, 60, 90]\n"));
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    const std::vector<PlannedRun> after = plan_in("s");
    ASSERT_EQ(after.size(), 15u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].seed, before[i].seed);
        EXPECT_EQ(after[i].setting, before[i].setting);
    }
    EXPECT_EQ(after.back().setting, "pop_size=90");
    std::set<std::string> ids;
    std::set<std::uint32_t> seeds;
    for (const PlannedRun& r : after) {
        ids.insert(r.id);
        seeds.insert(r.seed);
    }
    EXPECT_EQ(ids.size(), after.size());
    EXPECT_EQ(seeds.size(), after.size());

    // Another study seed gives other seeds, the same ids.
    write_file("t.toml", study_text(5, "pop_size = [30, 60, 90]\n", 3000, 12));
    ASSERT_EQ(study({"plan", "t.toml"}).status, 0);
    std::map<std::string, std::uint32_t> seed_of;
    for (const PlannedRun& r : after) {
        seed_of[r.id] = r.seed;
    }
    const std::vector<PlannedRun> other = plan_in("t");
    ASSERT_EQ(other.size(), after.size());
    for (const PlannedRun& r : other) {
        ASSERT_EQ(seed_of.count(r.id), 1u) << r.id;
        EXPECT_NE(seed_of[r.id], r.seed);
    }
}

TEST(StudyPlanTest, BadStudyFilesAreRefusedBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // part of the message, with the place where there is one
    };
    const std::string ok_head = "pictures = [\"prueba.jpg\"]\n";
    const Case cases[] = {
        {"syntax", ok_head + "replicates = = 3\n", "bad.toml:2:"},
        {"unknown top-level name", ok_head + "replicate = 3\n",
         "bad.toml:2:1: nombre desconocido 'replicate'"},
        {"unknown parameter", ok_head + "[base]\npop_sise = 3\n",
         "bad.toml:3:1: nombre desconocido 'pop_sise' en [base]"},
        {"out of range", ok_head + "[base]\np_mut = [0.5, 1.5]\n",
         "bad.toml:3:15: 'p_mut1' = 1.5 fuera del intervalo [0, 1]"},
        {"integer expected", ok_head + "[base]\npop_size = 2.5\n",
         "bad.toml:3:12: 'pop_size' debe ser un número entero"},
        {"list of four", ok_head + "[base]\np_cross = [0.1, 0.1]\n",
         "'p_cross' debe ser una lista de 4 números"},
        {"sweep not a list", ok_head + "[sweep]\npop_size = 30\n",
         "'pop_size' en [sweep] debe ser una lista no vacía"},
        {"sweep value out of range", ok_head + "[sweep]\nchrom_mode = [0, 3]\n",
         "bad.toml:3:18: 'chrom_mode' = 3 fuera del intervalo [0, 2]"},
        {"missing picture", "pictures = [\"nada.jpg\"]\n",
         "bad.toml:1:13: no existe la imagen 'nada.jpg'"},
        {"not a picture", "pictures = [\"bad.toml\"]\n", "no se pudo leer la imagen 'bad.toml'"},
        {"no pictures", "replicates = 2\n", "falta 'pictures'"},
        {"empty pictures", "pictures = []\nseed = 1\n",
         "bad.toml:1:12: 'pictures' está vacía: el estudio necesita al menos una imagen"},
        {"no seed", ok_head + "replicates = 2\n",
         "bad.toml: falta 'seed', la semilla del estudio (p. ej. seed = 1): de ella salen las "
         "semillas de todas las ejecuciones, y sin ella el estudio no se podría repetir"},
        {"no replicates", ok_head + "replicates = 0\n",
         "'replicates' debe ser un número entero entre 1 y 100000"},
        {"negative seed", ok_head + "seed = -1\n", "'seed' debe ser un número entero no negativo"},
        {"key defined twice", ok_head + "replicates = 2\nreplicates = 3\n",
         "'replicates' está definido dos veces"},
        {"grid too large", ok_head + "replicates = 100000\n[sweep]\npop_size = [10, 20]\n",
         "el estudio pide 200000 ejecuciones (1 imágenes × 2 ajustes × 100000 réplicas)"},
        {"truncated picture", "pictures = [\"corta.jpg\"]\n",
         "no se pudo leer la imagen 'corta.jpg': el fichero JPEG"},
        {"folder as picture", "pictures = [\"carpeta\"]\n", "es una carpeta, no un fichero"},
        {"fifo as picture", "pictures = [\"tubo.jpg\"]\n", "es una tubería (FIFO)"},
        {"device as picture", "pictures = [\"/dev/zero\"]\n", "es un dispositivo"},
        {"one file under two names", "pictures = [\"prueba.jpg\", \"./otra/../prueba.jpg\"]\n",
         "'./otra/../prueba.jpg' y 'prueba.jpg' son la misma imagen"},
        {"linked under another name", "pictures = [\"prueba.jpg\", \"enlace.jpg\"]\n",
         "'enlace.jpg' y 'prueba.jpg' son la misma imagen"},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        copy_sample("prueba.jpg");
        // Pictures that are not whole files: a truncated one, a folder, a FIFO, a link.
        write_file("corta.jpg", read_file("prueba.jpg").substr(0, 1500));
        fs::create_directory("carpeta");
        fs::create_directory("otra");
        ASSERT_EQ(mkfifo("tubo.jpg", 0644), 0);
        fs::create_symlink("prueba.jpg", "enlace.jpg");
        write_file("bad.toml", c.text);
        const Outcome o = study({"run", "bad.toml"});
        EXPECT_EQ(o.status, 2) << c.name;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_FALSE(fs::exists("bad")) << c.name;
        for (const char* english : {"redefine", "not a valid", "cast into float", ":0:0:"}) {
            EXPECT_EQ(o.err.find(english), std::string::npos) << c.name << ": " << o.err;
        }
    }
}

// Mistakes of use, whoever finds them (the command line library, the study's own
// checks), are said in Spanish.
TEST(StudyPlanTest, MistakesOfUseAreSaidInSpanish) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", study_text(1, "pop_size = [10]\n", 10));
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"report", "nada"}, "no existe la carpeta 'nada'"},
        {{"report", "s.toml"}, "'s.toml' no es una carpeta"},
        {{"run"}, "falta STUDY"},
        {{"plan", "nada.toml"}, "nada.toml: el fichero del estudio no existe"},
        {{"run", "s", "-j", "dos"}, "dos"},
        {{"slurm", "s", "--tasks", "0"}, "no es un número entero positivo"},
        {{"slurm", "s", "--cpus-per-task", "5000"}, "debe ser un número entero entre 1 y 4096"},
        {{"run-one", "s", "noexiste"}, "el plan de 's' no tiene la ejecución 'noexiste'"},
        {{"plan", "s.toml", "de más"}, "argumentos de más"},
    };
    for (const Case& c : cases) {
        const Outcome o = study(c.args);
        EXPECT_NE(o.status, 0) << c.args[0];
        EXPECT_EQ(o.err.rfind("tarnix-study: ", 0), 0u) << c.args[0] << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args[0] << ": " << o.err;
        for (const char* english :
             {"is required", "does not exist", "Could not convert", "not in range", "Value "}) {
            EXPECT_EQ(o.err.find(english), std::string::npos) << c.args[0] << ": " << o.err;
        }
    }
}

// A run that fails is said as it fails, with its id and reason, and listed at the end;
// run-one that could not write its record does not run; the report says it was written
// only once it was, and the engine's chatter stays out of it.
TEST(StudyRunTest, FailuresAreSaidWithTheirReasons) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", study_text(2, "pop_size = [10]\n", 50));
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    const std::vector<PlannedRun> plan = plan_in("s");
    ASSERT_EQ(plan.size(), 2u);
    fs::rename("prueba.jpg", "otra.jpg");  // every run fails: its picture is gone
    const Outcome failed = study({"run", "s", "-j", "1"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    const std::size_t list = failed.err.find("Ejecuciones fallidas (2):");
    ASSERT_NE(list, std::string::npos) << failed.err;
    for (const PlannedRun& run : plan) {
        const std::size_t said = failed.err.find("La ejecución " + run.id + " falló: ");
        EXPECT_LT(said, list) << failed.err;
        EXPECT_NE(failed.err.find("  " + run.id + ": ", list), std::string::npos) << failed.err;
    }

    // runs/ is a file: no record can be written, and run-one does not run.
    fs::rename("otra.jpg", "prueba.jpg");
    fs::remove_all("s/runs");
    write_file("s/runs", "");
    const Outcome one = study({"run-one", "s", plan[0].id});
    EXPECT_EQ(one.status, 3);
    EXPECT_NE(one.err.find("no se puede escribir el registro de la ejecución " + plan[0].id),
              std::string::npos)
        << one.err;
    EXPECT_NE(one.err.find("no se ejecuta"), std::string::npos) << one.err;
    // The pool hears each run's own reason though nothing can be written beside the records.
    const Outcome all = study({"run", "s", "-j", "1"});
    EXPECT_EQ(all.status, 1) << all.err;
    for (const PlannedRun& run : plan) {
        EXPECT_NE(all.err.find("no se puede escribir el registro de la ejecución " + run.id),
                  std::string::npos)
            << all.err;
    }

    // The report of the study, with report.html a folder it cannot replace.
    fs::remove("s/runs");
    fs::create_directory("s/runs");
    ASSERT_EQ(study({"run", "s", "-j", "2"}).status, 0);
    fs::create_directory("s/report.html");
    const Outcome report = study({"report", "s"});
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.out.find("Informe escrito"), std::string::npos) << report.out;
    EXPECT_NE(report.err.find("no se escribió el informe"), std::string::npos) << report.err;
    EXPECT_EQ(report.out.find("cast into float"), std::string::npos) << report.out;
    EXPECT_EQ(report.err.find("cast into float"), std::string::npos) << report.err;
}

// A replay writes the engine's files as the engine does, and keeps the user's as it does.
TEST(StudyRunTest, AReplayNeverReplacesTheUsersFiles) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", "pictures = [\"prueba.jpg\"]\nseed = 3\n[base]\nmax_iter = 10\n");
    ASSERT_EQ(study({"run", "s.toml"}).status, 0);
    const std::string id = plan_in("s").at(0).id;
    fs::create_directory("mine");
    write_file("mine/best.jpg", "my photo");
    const Outcome refused = study({"replay", "s", id, "--out", "mine"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_NE(refused.err.find("Error, el fichero 'best.jpg' del directorio de trabajo"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file("mine/best.jpg"), "my photo");
    EXPECT_FALSE(fs::exists("mine/logfile.txt"));
    for (int pass = 0; pass < 2; ++pass) {  // its own folder is reused
        EXPECT_EQ(study({"replay", "s", id, "--out", "again"}).status, 0) << pass;
    }
}

// A study run with seed S evolves as the engine does when its clock reads S: the replay
// writes the engine's files byte for byte, and the study's own record has the same best
// picture and error.
TEST(StudyRunTest, ARunIsTheEngineRunWithItsClockAtTheSeed) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml",
               "pictures = [\"prueba.jpg\"]\nseed = 3\n[base]\nmax_iter = 4000\n"
               "compare_mode = 1\ndistortion_mode = 1\n[sweep]\n"
               "p_cross = [[0.05, 0.05, 0.02, 0.02], [0.1, 0.2, 0.3, 0.4]]\n");
    ASSERT_EQ(study({"run", "s.toml", "--keep-best", "-j", "2"}).status, 0);
    const std::vector<PlannedRun> plan = plan_in("s");
    ASSERT_EQ(plan.size(), 2u);
    const PlannedRun& one = plan[1];

    // The engine itself, its clock frozen at the run's seed.
    fs::create_directory("engine");
    ASSERT_EQ(chdir("engine"), 0);
    char when[64];
    const std::time_t seed = one.seed;
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&seed));
    std::vector<std::string> args = {"faketime", "-f", when, TARNIX_PATH, one.picture_path};
    for (const std::string& name : parameter_columns()) {
        args.push_back(parameter_text(one.params, name));
    }
    const Outcome engine = run(args, {"TZ=UTC", "DONT_FAKE_MONOTONIC=1"});
    ASSERT_EQ(engine.status, 0) << engine.err;
    ASSERT_EQ(chdir(".."), 0);

    const Outcome replay = study({"replay", "s", one.id, "--out", "replay"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    for (const char* file : {"best.tif", "best.jpg", "torig.jpg", "0.jpg", "5.jpg", "t9.jpg"}) {
        EXPECT_EQ(read_file(std::string("replay/") + file),
                  read_file(std::string("engine/") + file))
            << file;
    }
    // The log and the page alike, but for the lines that tell the time.
    auto timeless = [](const std::string& text) {
        std::string kept, line;
        for (char c : text) {
            line += c;
            if (c == '\n') {
                // The log is Latin-1: "--Iteraci\xF3n N   mejor mse: E" is the once-a-second
                // line; a snapshot's has the worst error too.
                const bool each_second =
                    line.rfind("--Iteraci", 0) == 0 && line.find("peor") == std::string::npos;
                if (!each_second && line.find("Tiempo") == std::string::npos &&
                    line.find("Velocidad") == std::string::npos &&
                    line.find("Quedan") == std::string::npos) {
                    kept += line;
                }
                line.clear();
            }
        }
        return kept;
    };
    EXPECT_EQ(timeless(read_file("replay/logfile.txt")), timeless(read_file("engine/logfile.txt")));

    std::string error;
    auto record = read_record(record_path("s", one.id), error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->status, "ok");
    EXPECT_EQ(record->stop, "limit");
    EXPECT_EQ(record->iterations, 4000u);
    const ReadResult kept = read_image_file("s/runs/" + one.id + ".png");
    const ReadResult tif = read_image_file("engine/best.tif");
    ASSERT_EQ(kept.status, ReadStatus::ok);
    ASSERT_EQ(tif.status, ReadStatus::ok);
    EXPECT_EQ(kept.image, tif.image);
    // The trajectory is the best error so far where it fell, from the first iteration,
    // thinned to about a thousand points. The best of the last iteration, which the
    // record keeps, may be above it: the operators change the best picture too.
    auto trajectory = read_trajectory(trajectory_path("s", one.id), error);
    ASSERT_TRUE(trajectory) << error;
    ASSERT_FALSE(trajectory->empty());
    EXPECT_LE(trajectory->size(), 1002u);
    EXPECT_LE(trajectory->back().second, record->best_error);
    for (std::size_t i = 1; i < trajectory->size(); ++i) {
        EXPECT_LT((*trajectory)[i].second, (*trajectory)[i - 1].second);
        EXPECT_GT((*trajectory)[i].first, (*trajectory)[i - 1].first);
    }
    EXPECT_EQ(trajectory->front().first, 1u);
}

// The state letter of process `pid` (R, S, T, Z ...); 0 when it is gone.
char process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

// Killed as a whole mid-way (kill -9 of every process) and run again, a study ends with
// the records of an uninterrupted one.
TEST(StudyRunTest, KilledStudyResumesToTheSameRecords) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", study_text(4, "p_mut = [[0.007, 0.007], [0.05, 0.05]]\n", 20000));
    const std::string folder = fs::absolute("s").string();

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::freopen("/dev/null", "w", stderr);
        execl(TARNIX_STUDY_PATH, TARNIX_STUDY_PATH, "run", "s.toml", "-j", "2", nullptr);
        _exit(127);
    }
    setpgid(pid, pid);
    // Once two runs are done, a run seen running is stopped where it is: it cannot end
    // before the kill, whatever the machine's load, so the study is killed mid-way.
    pid_t frozen = 0;
    ASSERT_TRUE(wait_until([&] {
        if (count_records("s") < 2) {
            return false;
        }
        for (pid_t run : run_one_processes(folder)) {
            kill(run, SIGSTOP);
            if (wait_until(
                    [&] {
                        return process_state(run) != 'R' && process_state(run) != 'S' &&
                               process_state(run) != 'D';
                    },
                    10) &&
                process_state(run) == 'T') {
                frozen = run;
                return true;
            }
        }
        return false;
    }));
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(wait_until([&] { return run_one_processes(folder).empty(); }));
    const std::size_t before = count_records("s");
    EXPECT_LT(before, 8u) << "run " << frozen << " was stopped before it could end";

    const Outcome resumed = study({"run", "s.toml", "-j", "2"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find(std::to_string(8 - before) + " ejecuciones por hacer"),
              std::string::npos)
        << resumed.err;

    const Outcome whole = study({"run", "s.toml", "--out", "whole", "-j", "2"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto resumed_records = records_without_times("s");
    EXPECT_EQ(resumed_records.size(), 8u);
    EXPECT_EQ(resumed_records, records_without_times("whole"));
}

// A run killed from outside and a run that crashes are recorded as failed, with the
// reason; the others go on, and the next run of the study does them again.
TEST(StudyRunTest, KilledAndCrashingRunsAreRecordedAsFailed) {
    ScopedTempDir dir;
    copy_sample("prueba.jpg");
    write_file("s.toml", study_text(2, "pop_size = [60]\n", 50000000));
    const std::string folder = fs::absolute("s").string();

    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("err.txt", "w", stderr);
        execl(TARNIX_STUDY_PATH, TARNIX_STUDY_PATH, "run", "s.toml", "-j", "2", nullptr);
        _exit(127);
    }
    std::vector<pid_t> runs;
    ASSERT_TRUE(wait_until([&] {
        runs = run_one_processes(folder);
        return runs.size() == 2;
    }));
    kill(runs[0], SIGKILL);
    kill(runs[1], SIGSEGV);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::string reasons;
    for (const PlannedRun& r : plan_in("s")) {
        std::string error;
        auto record = read_record(record_path("s", r.id), error);
        ASSERT_TRUE(record) << error;
        EXPECT_EQ(record->status, "failed");
        EXPECT_EQ(record->stop, "failed");
        reasons += record->reason + "\n";
    }
    EXPECT_NE(reasons.find("terminada por la señal 9 (SIGKILL)"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("terminada por la señal 11 (SIGSEGV)"), std::string::npos) << reasons;
    EXPECT_NE(read_file("err.txt").find("2 fallidas"), std::string::npos);
}

}  // namespace
