// Taking a saved state for a run: its picture and its parameters judged, and the lines
// that say why a state is refused or where a run goes on.
#include "state/state_saving.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "folder/output_files.h"

#include "test_support.h"

namespace {

// Removes every file of the current folder but `kept`.
void fs_remove_all_but(const std::string& kept) {
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // Entries come as "./name", so the bare file name is what is compared with `kept`.
        if (entry.path().filename() != kept) {
            std::filesystem::remove(entry.path());
        }
    }
}

// Writes the state of a run of `picture` (which must exist) at iteration `iteration`,
// told to `record` if any.
void save_state_of(const std::string& path, const Config& cfg, std::uint32_t iteration,
                   bool writes_files = true, NameRecord* record = nullptr) {
    SavedRun run;
    run.config = cfg;
    // The picture is digested as it is now, so a test that changes it must do so after saving. A
    // failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(digest_picture_file(cfg.image_file, run.picture));
    run.writes_files = writes_files;
    run.iteration = iteration;
    run.rows = 3;
    run.cols = 3;
    run.torig = GrayImage(3, 3);
    // One slot for each of the pop_size members, all 0 to go with the single picture, whose 3 x 3
    // pixels are the 9 bytes filled below.
    run.slot.assign(cfg.pop_size, 0);
    run.pictures = 1;
    std::string bytes;
    encode_saved_run(
        run, [](std::uint32_t, std::uint8_t* px) { std::memset(px, 255, 9); }, bytes);
    // The newest state is kept as the previous one, so two calls on one path leave the first
    // call's state in the ".anterior" file.
    ASSERT_TRUE(write_state_file(path, bytes, true, record));
}

Config small_config() {
    Config cfg;
    cfg.image_file = "cuadro.pgm";
    cfg.pop_size = 4;
    return cfg;
}

TEST(StateSavingTest, AStateIsTakenOnlyForItsOwnPictureAndRun) {
    ScopedTempDir dir;
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghi");
    const Config cfg = small_config();
    save_state_of("tarnix.estado", cfg, 40);

    // With no configuration given, the state is judged by writes_files, the record and its
    // picture.
    LoadedState state = load_run_state("tarnix.estado", true, nullptr);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state.saved.iteration, 40u);
    EXPECT_EQ(continued_line(state, "tarnix.estado"),
              "--Se continúa tras la iteración 40 desde el estado guardado 'tarnix.estado'\n");
    EXPECT_TRUE(load_run_state("tarnix.estado", true, &cfg).ok());

    struct Case {
        const char* name;
        bool writes_files;
        Config cfg;
        StateProblem problem;
    };
    Config other_pop = cfg;
    other_pop.pop_size = 5;
    Config other_rate = cfg;
    // Parameters are compared bit for bit, with no tolerance, so a small change in one rate is
    // enough to make it another run.
    other_rate.p_mut[1] = 0.0070001;
    Config other_picture = cfg;
    // This picture is never written, yet the expected problem is other_run: configurations are
    // compared before any picture is read.
    other_picture.image_file = "otro.pgm";
    const Case cases[] = {
        {"a_study_run_of_it", false, cfg, StateProblem::other_run},
        {"another_population", true, other_pop, StateProblem::other_run},
        {"another_rate", true, other_rate, StateProblem::other_run},
        {"another_picture", true, other_picture, StateProblem::other_run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state was saved, so there is no previous one to fall back on and the newest one's
        // problem decides the result.
        state = load_run_state("tarnix.estado", c.writes_files, &c.cfg);
        EXPECT_FALSE(state.ok());
        EXPECT_EQ(state.load.newest, c.problem);
    }
}

TEST(StateSavingTest, AChangedOrMissingPictureIsNamedInTheRefusal) {
    ScopedTempDir dir;
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghi");
    save_state_of("tarnix.estado", small_config(), 40);
    // The last pixel goes from 'i' to 'I': the size stays the same, and the digest has to tell the
    // two apart.
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghI");
    LoadedState state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_FALSE(state.ok());
    // No previous state exists, so the text ends after the newest one's reason.
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "el estado guardado 'tarnix.estado' es de la imagen 'cuadro.pgm', que ha cambiado "
              "desde que se guardó");
    std::remove("cuadro.pgm");
    state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "el estado guardado 'tarnix.estado' es de la imagen 'cuadro.pgm', que no se puede "
              "leer");
}

TEST(StateSavingTest, RefusalsAndThePreviousStateAreSaidInOneLine) {
    ScopedTempDir dir;
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghi");
    LoadedState state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_FALSE(state.found());
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "no hay ningún estado guardado ('tarnix.estado')");

    // Iteration 30 becomes the previous state when 40 is written over it.
    save_state_of("tarnix.estado", small_config(), 30);
    save_state_of("tarnix.estado", small_config(), 40);
    std::string newest = read_file("tarnix.estado");
    // Flipping one bit keeps the length, so the state is reported as damaged and not as truncated.
    newest[newest.size() - 1] ^= 1;
    write_file("tarnix.estado", newest);
    state = load_run_state("tarnix.estado", true, nullptr);
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state.saved.iteration, 30u);
    EXPECT_EQ(continued_line(state, "tarnix.estado"),
              "--Se continúa tras la iteración 30 desde el estado anterior "
              "'tarnix.estado.anterior' porque el más reciente está dañado (la suma de "
              "comprobación no coincide)\n");

    // An empty file still counts as found: its problem is truncated, not missing, so the refusal
    // names both states.
    write_file("tarnix.estado.anterior", "");
    state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_FALSE(state.ok());
    EXPECT_TRUE(state.found());
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "el estado guardado 'tarnix.estado' está dañado (la suma de comprobación no "
              "coincide) y el anterior 'tarnix.estado.anterior' está truncado (incompleto)");
}

// Each state's problem names the picture that state is of, the newest one's and the
// previous one's, in the refusal and in the line of a run that went on from the previous.
TEST(StateSavingTest, EachStateIsSaidWithItsOwnPicture) {
    ScopedTempDir dir;
    Config camera = small_config();
    camera.image_file = "camera.pgm";
    write_file("camera.pgm", "P5\n3 3\n255\nabcdefghi");
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghi");
    // The previous state is of cuadro.pgm and the newest of camera.pgm, so a message that mixed up
    // their pictures would show the wrong name.
    save_state_of("tarnix.estado", small_config(), 30);
    save_state_of("tarnix.estado", camera, 40);
    // Changing camera.pgm alone spoils the newest state and leaves the previous one fit to be
    // taken.
    write_file("camera.pgm", "P5\n3 3\n255\nabcdefghI");
    LoadedState state = load_run_state("tarnix.estado", true, nullptr);
    ASSERT_TRUE(state.ok());
    // `saved` now holds the previous state, so the picture named in the line below has to come
    // from what `load` kept about the newest.
    EXPECT_EQ(state.saved.config.image_file, "cuadro.pgm");
    EXPECT_EQ(continued_line(state, "tarnix.estado"),
              "--Se continúa tras la iteración 30 desde el estado anterior "
              "'tarnix.estado.anterior' porque el más reciente es de la imagen 'camera.pgm', "
              "que ha cambiado desde que se guardó\n");
    // Now both are refused for different reasons: camera.pgm is still changed, and cuadro.pgm is
    // gone.
    std::remove("cuadro.pgm");
    state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_FALSE(state.ok());
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "el estado guardado 'tarnix.estado' es de la imagen 'camera.pgm', que ha cambiado "
              "desde que se guardó y el anterior 'tarnix.estado.anterior' es de la imagen "
              "'cuadro.pgm', que no se puede leer");
}

// Where the engine keeps the record of its results, a state that is not the one the
// record lists under its name is another run's: it is not taken.
TEST(StateSavingTest, AStateTheRecordDoesNotListIsNotTaken) {
    ScopedTempDir dir;
    write_file("cuadro.pgm", "P5\n3 3\n255\nabcdefghi");
    // Both states are first written without a record, to get the bytes of two well-formed states
    // that differ in their iteration, 30 and 40.
    save_state_of("tarnix.estado", small_config(), 30);
    const std::string ours = read_file("tarnix.estado");
    save_state_of("tarnix.estado", small_config(), 40);
    const std::string theirs = read_file("tarnix.estado");
    // The states written so far go, the previous one included, so that the load at the end has
    // nothing to fall back on.
    fs_remove_all_but("cuadro.pgm");
    {
        // The block ends the record's life before the state is read back.
        OutputRecord record(".");
        save_state_of("tarnix.estado", small_config(), 30, true, &record);
    }
    // Saving the same run again must give the same bytes; otherwise `ours` and `theirs` would not
    // stand for the recorded state and a foreign one.
    ASSERT_EQ(read_file("tarnix.estado"), ours);
    EXPECT_TRUE(load_run_state("tarnix.estado", true, nullptr).ok());
    // This state has a good checksum, the right writes_files and an unchanged picture, so the
    // record is what refuses it.
    write_file("tarnix.estado", theirs);
    const LoadedState state = load_run_state("tarnix.estado", true, nullptr);
    EXPECT_FALSE(state.ok());
    EXPECT_EQ(state.load.newest, StateProblem::not_recorded);
    EXPECT_EQ(state_refusal(state, "tarnix.estado"),
              "el estado guardado 'tarnix.estado' no es el que el motor registró en "
              "'.tarnix-resultados' (es de otra ejecución o se copió de otro sitio)");
}

TEST(StateSavingTest, TheStopLineNamesTheSignalAndTheState) {
    // The line is built from its arguments alone, so neither a signal nor a state file is needed
    // here.
    EXPECT_EQ(stopped_line(SIGTERM, 500, "tarnix.estado"),
              "--Detenida por SIGTERM tras la iteración 500; estado guardado en "
              "'tarnix.estado'\n");
}

}  // namespace
