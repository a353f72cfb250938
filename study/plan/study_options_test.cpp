// The engine's opt-in options in a study: read from [base] and [sweep], refused with the
// place of a bad value, in the ids, the plan, the records, runs.csv, the report and the
// replay's command line; and a study without them described exactly as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "records/record.h"
#include "reporting/report_tables.h"
#include "plan/run_ids.h"
#include "plan/study_file.h"
#include "plan/study_options.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Follows the run options from the text of a study file to the places where they show: run ids,
// plan, records, runs.csv, report, replay and the evaluate command. The first tests call the
// library directly and compare what is read back with what was written. The last two run the built
// programs through a shell and look at their output and files. Files go by relative names, and
// each test starts with a copy of the sample picture made by the fixture.
const std::string kHead = "pictures = [\"prueba.jpg\"]\nreplicates = 2\nseed = 5\n";

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. A failed read
// therefore carries on with an empty Study, so count its runs before indexing them. Each call
// overwrites s.toml.
Study read_ok(const std::string& text) {
    write_file("s.toml", text);
    std::string error;
    std::optional<Study> study = read_study("s.toml", error);
    EXPECT_TRUE(study) << error;
    return study ? *study : Study{};
}

// Text with no line break comes back whole, since find then gives npos and substr takes
// everything.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Runs `command` in a shell; its standard output and error, and its exit status.
std::string shell_output(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t n = 0;
    // Read to the end before pclose: a command still writing to a closed pipe could be killed by
    // SIGPIPE, and its status would mislead.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int raw = pclose(pipe);
    // pclose returns a wait status, not the exit code itself. A shell ended by a signal has no
    // exit code and gives -1, which matches none of the statuses the tests expect.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The picture is copied under the bare name that the study files use. dir_ is constructed with the
// fixture, before SetUp runs, so the copy comes after it.
class StudyOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::copy_file(std::string(SAMPLES_DIR) + "/prueba.jpg", "prueba.jpg"); }
    ScopedTempDir dir_;
};

}  // namespace

// Options in [base] and [sweep] are the runs' options; the runs that use none keep the ids
// of the same study written without them, and the plan grows the options' columns only
// when a run uses one.
TEST_F(StudyOptionsTest, OptionsAreReadIntoTheRunsAndTheirIdsOnly) {
    const Study plain = read_ok(kHead + "[base]\nmax_iter = 10\n[sweep]\npop_size = [10, 20]\n");
    const Study with = read_ok(kHead +
                               "[base]\nmax_iter = 10\ninicio = \"referencia\"\n"
                               "[sweep]\npop_size = [10, 20]\n"
                               "modelo_completo = [false, true]\n"
                               "restriccion = [\"laplaciana\", \"variacion-total\"]\n");
    // One picture and two replicates: 2 sizes make 4 runs, and 2 sizes x 2 models x 2 restrictions
    // make 16.
    ASSERT_EQ(plain.runs.size(), 4u);
    ASSERT_EQ(with.runs.size(), 16u);
    EXPECT_EQ(with.runs[0].setting, "pop_size=10 modelo_completo=false restriccion=laplaciana");
    // The replicate turns fastest, so run 6 is the first replicate of setting 6 / 2 = 3. Counting
    // from 0 with pop_size slowest, that is size 10, true, variacion-total. The start comes from
    // [base] and is no axis, so the label leaves it out although the run has it.
    EXPECT_EQ(with.runs[6].setting, "pop_size=10 modelo_completo=true restriccion=variacion-total");
    EXPECT_TRUE(with.runs[6].options.full_model);
    EXPECT_EQ(with.runs[6].options.restriction, Restriction::total_variation);
    EXPECT_EQ(with.runs[6].options.start, StartKind::reference);
    EXPECT_EQ(with.runs[6].config().options, with.runs[6].options);

    // Without options in the file the ids are those of before; the options change them.
    const Study none = read_ok(kHead +
                               "[base]\nmax_iter = 10\n"
                               "[sweep]\npop_size = [10, 20]\n"
                               "modelo_completo = [false]\n");
    // `none` sweeps modelo_completo over its default alone, so its ids must equal those of a
    // run_id call that is given no options. For i of 0 and 1, `with` differs from `plain` only in
    // the start; for 2 and 3 it differs in pop_size and restriction too.
    for (std::size_t i = 0; i < plain.runs.size(); ++i) {
        EXPECT_EQ(none.runs[i].id, plain.runs[i].id);
        EXPECT_EQ(none.runs[i].id,
                  run_id("prueba.jpg", plain.runs[i].params, plain.runs[i].replicate));
        EXPECT_NE(with.runs[i].id, plain.runs[i].id);  // inicio = "referencia" in all
    }

    std::string error;
    ASSERT_TRUE(update_plan("plain", plain, error)) << error;
    ASSERT_TRUE(update_plan("with", with, error)) << error;
    EXPECT_EQ(first_line(read_file("plain/plan.csv")).find("modelo_completo"), std::string::npos);
    EXPECT_NE(first_line(read_file("with/plan.csv"))
                  .find(",modelo_completo,restriccion,inicio,p_busqueda_local"),
              std::string::npos);
    const auto read_back = read_plan("with", error);
    ASSERT_TRUE(read_back) << error;
    // Asserted before the loop, which indexes both lists by the same i.
    ASSERT_EQ(read_back->size(), with.runs.size());
    for (std::size_t i = 0; i < with.runs.size(); ++i) {
        EXPECT_EQ((*read_back)[i].options, with.runs[i].options) << i;
        EXPECT_EQ((*read_back)[i].id, with.runs[i].id) << i;
    }
}

// Mode 2 (the blur) is the full model's: admitted with it, refused without it.
TEST_F(StudyOptionsTest, TheBlurAsksForTheFullModel) {
    const Study blur = read_ok(kHead +
                               "[base]\nmodelo_completo = true\ndistortion_mode = 2\n"
                               "[sweep]\ncompare_mode = [0, 2]\n");
    // Two compare modes by two replicates. The modes run 0, 0, 2, 2, so run 3 has the blur there,
    // while distortion_mode is 2 in all four.
    ASSERT_EQ(blur.runs.size(), 4u);
    EXPECT_EQ(blur.runs[0].params.distortion_mode, 2);
    EXPECT_EQ(blur.runs[3].params.compare_mode, 2);
    std::string error;
    ASSERT_TRUE(update_plan("blur", blur, error)) << error;
    const auto read_back = read_plan("blur", error);
    ASSERT_TRUE(read_back) << error;
    // The last row has mode 2, so read_plan must admit it on the way back as well, not just
    // read_study.
    EXPECT_EQ(read_back->back().params.compare_mode, 2);
}

TEST_F(StudyOptionsTest, BadOptionsAreRefusedWhereTheyAre) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"not a boolean", "[base]\nmodelo_completo = 1\n",
         "s.toml:5:19: 'modelo_completo' debe ser true o false"},
        {"unknown restriction", "[base]\nrestriccion = \"cuadratica\"\n",
         "s.toml:5:15: 'restriccion' debe ser \"laplaciana\" o \"variacion-total\", no "
         "'cuadratica'"},
        {"start not a word", "[sweep]\ninicio = [\"azar\", 2]\n",
         "s.toml:5:19: 'inicio' debe ser \"azar\", \"referencia\" o \"filtros\""},
        {"probability out of range", "[sweep]\np_busqueda_local = [0.5, 1.5]\n",
         "s.toml:5:26: 'p_busqueda_local' = 1.5 fuera del intervalo [0, 1]"},
        {"probability not a number", "[base]\np_busqueda_local = \"mucha\"\n",
         "s.toml:5:20: 'p_busqueda_local' debe ser una probabilidad entre 0 y 1"},
        {"blur without the full model", "[base]\ndistortion_mode = 2\n",
         "s.toml:5:19: 'distortion_mode' = 2 (desenfoque) pide el modelo completo"},
        {"blur in a setting without it",
         "[base]\ncompare_mode = 2\n[sweep]\n"
         "modelo_completo = [true, false]\n",
         "s.toml:5:16: 'compare_mode' = 2 (desenfoque) pide el modelo completo"},
        {"past the blur", "[base]\nmodelo_completo = true\ncompare_mode = 3\n",
         "s.toml:6:16: 'compare_mode' = 3 fuera del intervalo [0, 1]"},
    };
    for (const Case& c : cases) {
        write_file("s.toml", kHead + c.text);
        std::string error;
        EXPECT_FALSE(read_study("s.toml", error)) << c.name;
        // Searched as a part of the error, so a case may leave out the end of the message.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// A record keeps the options a run used, and its local-search count, under the study
// file's names; a record of a run without options has neither.
TEST_F(StudyOptionsTest, RecordsAndRunsCsvNameTheOptionsWhenUsed) {
    StudyRecord plain;
    plain.run.id = "000000000001";
    plain.run.picture = "prueba.jpg";
    plain.run.setting = "base";
    plain.run.replicate = 1;
    plain.status = "ok";
    plain.stop = "limit";
    // Starts as a copy, so the two records differ just in what is set below.
    StudyRecord with = plain;
    with.run.id = "000000000002";
    with.run.options.full_model = true;
    with.run.options.start = StartKind::filters;
    with.run.options.p_local_search = 0.25;
    with.run.params.compare_mode = 2;
    with.counts.local_count = 1234;

    ASSERT_TRUE(write_record("plain.toml", plain));
    ASSERT_TRUE(write_record("with.toml", with));
    const std::string plain_text = read_file("plain.toml");
    for (const char* key :
         {"modelo_completo", "restriccion", "inicio", "p_busqueda_local", "local_search_count"}) {
        EXPECT_EQ(plain_text.find(key), std::string::npos) << key;
    }
    const std::string with_text = read_file("with.toml");
    // The line breaks on both sides make each match a whole line, not a piece of a longer key or
    // value.
    for (const char* line : {"\nmodelo_completo = true\n", "\ninicio = \"filtros\"\n",
                             "\np_busqueda_local = 0.25\n", "\nlocal_search_count = 1234\n"}) {
        EXPECT_NE(with_text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(with_text.find("restriccion"), std::string::npos);  // at its default

    std::string error;
    const auto read_back = read_record("with.toml", error);
    ASSERT_TRUE(read_back) << error;
    EXPECT_EQ(read_back->run.options, with.run.options);
    EXPECT_EQ(read_back->run.params.compare_mode, 2);
    EXPECT_EQ(read_back->counts.local_count, 1234u);

    // with_text has no restriccion line, as checked above, so this tests an unknown word and not a
    // repeated key.
    write_file("bad.toml", with_text + "restriccion = \"otra\"\n");
    EXPECT_FALSE(read_record("bad.toml", error));
    EXPECT_NE(error.find("'restriccion'"), std::string::npos) << error;

    const std::string plain_csv = runs_csv({plain});
    EXPECT_EQ(plain_csv.find("modelo_completo"), std::string::npos);
    EXPECT_EQ(plain_csv.find("local_search_count"), std::string::npos);
    // One record with options brings the columns for the whole table. The plain row then shows its
    // defaults (false, laplaciana, azar, 0), and restriccion gets a column though both records
    // have it at its default.
    const std::string csv = runs_csv({plain, with});
    EXPECT_NE(first_line(csv).find(",modelo_completo,restriccion,inicio,p_busqueda_local,"),
              std::string::npos);
    EXPECT_NE(first_line(csv).find(",local_search_count"), std::string::npos);
    EXPECT_NE(csv.find(",true,laplaciana,filtros,0.25,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",false,laplaciana,azar,0,"), std::string::npos) << csv;
}

// A study run with options records them; its report names them and the replay's command
// line carries them before the picture.
TEST_F(StudyOptionsTest, AStudyRunCarriesItsOptionsToTheReportAndTheReplay) {
    // No replicates key, so the default of 1 holds and the two starts make two runs; run 1 is the
    // one with referencia.
    write_file("s.toml",
               "pictures = [\"prueba.jpg\"]\nseed = 5\n"
               "[base]\nmax_iter = 3\npop_size = 4\nmodelo_completo = true\n"
               "p_busqueda_local = 0.5\n[sweep]\ninicio = [\"azar\", \"referencia\"]\n");
    int status = -1;
    const std::string study = TARNIX_STUDY_PATH;
    std::string out = shell_output(study + " run s.toml -j 1", status);
    ASSERT_EQ(status, 0) << out;
    std::string error;
    const auto plan = read_plan("s", error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->size(), 2u);
    const auto record = read_record(record_path("s", (*plan)[1].id), error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->status, "ok");
    EXPECT_EQ(record->run.options, (*plan)[1].options);
    EXPECT_EQ(record->run.options.start, StartKind::reference);
    // Half of the 4 chromosomes of 3 generations searched locally, the first excepted.
    EXPECT_GT(record->counts.local_count, 0u);
    EXPECT_NE(read_file(record_path("s", (*plan)[1].id)).find("\nlocal_search_count = "),
              std::string::npos);

    out = shell_output(study + " report s --no-pictures", status);
    ASSERT_EQ(status, 0) << out;
    const std::string page = read_file("s/report.html");
    // The run with azar shows no --inicio because that start is the default. The two runs
    // therefore form two groups of one.
    EXPECT_NE(page.find("Opciones de restauración del motor: <code>--modelo-completo "
                        "--busqueda-local=0.5</code> en 1 ejecución; <code>--modelo-completo "
                        "--inicio=referencia --busqueda-local=0.5</code> en 1 ejecución."),
              std::string::npos);

    out = shell_output(study + " replay s " + (*plan)[1].id + " --out r", status);
    EXPECT_EQ(status, 0) << out;
    // After the picture come pop_size and max_iter, 4 and 3 here, the reverse of their order in
    // the study file.
    const std::string said =
        "Equivale a: tarnix --modelo-completo --inicio=referencia "
        "--busqueda-local=0.5 " +
        fs::absolute("prueba.jpg").string() + " 4 3 ";
    const std::size_t at = out.find(said);
    ASSERT_NE(at, std::string::npos) << out;

    // That line, run by the engine itself with its clock at the run's seed, is the run.
    const std::string line = out.substr(at + 12, out.find('\n', at) - at - 12);
    char when[64];
    const std::time_t seed = (*plan)[1].seed;
    // Written in UTC to match TZ=UTC in the command. In another zone the same text would mean
    // another second, and so another seed.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&seed));
    // A folder of its own keeps the engine's output apart from the replay's in r. The command
    // still finds the picture from there because its path is absolute.
    fs::create_directory("engine");
    // Given without a leading @, the time stands still for faketime, so a slow start cannot move
    // the seed. The variable leaves the monotonic clock real.
    out = shell_output("cd engine && TZ=UTC DONT_FAKE_MONOTONIC=1 faketime -f '" +
                           std::string(when) + "' " + TARNIX_PATH + line.substr(6),
                       status);
    ASSERT_EQ(status, 0) << out;
    // Two empty texts would compare equal, so one side is checked first.
    ASSERT_FALSE(read_file("r/best.tif").empty());
    EXPECT_EQ(read_file("engine/best.tif"), read_file("r/best.tif"));
    EXPECT_EQ(read_file("engine/torig.jpg"), read_file("r/torig.jpg"));
}

// irace's evaluate takes the options by the study file's names, before or after the
// parameters; a bad one, or the blur without the full model, is refused with status 2.
TEST_F(StudyOptionsTest, EvaluateTakesTheOptions) {
    const std::string evaluate =
        std::string(TARNIX_STUDY_PATH) + " evaluate prueba.jpg 7 max_iter=20 pop_size=8 ";
    struct Case {
        const char* assignments;
        int status;
        const char* said;  // part of the output
    };
    // The first case names the blur before the full model and is still accepted, so the two can be
    // judged together only once all assignments are read. The last one is refused in the wording
    // set_option_text builds, where a study file reports the interval instead.
    const Case cases[] = {
        {"distortion_mode=2 modelo_completo=true", 0, ""},
        {"modelo_completo=true eval_function=1 restriccion=variacion-total inicio=referencia "
         "p_busqueda_local=0.5",
         0, ""},
        {"distortion_mode=2", 2, "'distortion_mode' = 2 (desenfoque) pide el modelo completo"},
        {"restriccion=otra", 2, "'restriccion' debe ser \"laplaciana\" o \"variacion-total\""},
        {"p_busqueda_local=2", 2, "'p_busqueda_local' debe ser una probabilidad entre 0 y 1"},
    };
    int status = -1;
    // The same picture, number and parameters without options. Output that differs from this shows
    // that the options reached the run and were not just accepted.
    const std::string plain = shell_output(evaluate, status);
    ASSERT_EQ(status, 0) << plain;
    for (const Case& c : cases) {
        const std::string out = shell_output(evaluate + c.assignments, status);
        EXPECT_EQ(status, c.status) << c.assignments << ": " << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.assignments << ": " << out;
        if (c.status == 0) {
            EXPECT_NE(out, plain) << c.assignments;  // another run, another error
        }
    }
}
