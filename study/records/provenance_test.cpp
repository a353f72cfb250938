// Where a study's results come from, through tarnix-study itself: the digest of each
// picture in the plan and the records, a picture changed since refused by every command
// until the change is accepted, the program, machine and dates on the page; the
// reference kept without loss by a replay; one baseline group per model of reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "text/csv.h"
#include "running/execute.h"
#include "image/image_file.h"
#include "plan/plan.h"
#include "running/process.h"
#include "records/record.h"
#include "report/html.h"
#include "running/run_claim.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProvenanceTest : public ::testing::Test {
  protected:
    ProgramRun study(const std::vector<std::string>& args) {
        return run_program(TARNIX_STUDY_PATH, args, dir_.path());
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() + "/" + name) << text;
    }
    void copy_sample(const std::string& name, const std::string& as) {
        fs::copy_file(std::string(SAMPLES_DIR) + "/" + name, dir_.path() + "/" + as,
                      fs::copy_options::overwrite_existing);
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    // The rows of a CSV file as maps from column to field.
    std::vector<std::map<std::string, std::string>> rows(const std::string& name) const {
        const auto table = parse_csv(text_of(path(name)));
        std::vector<std::map<std::string, std::string>> out;
        for (std::size_t r = 1; table && r < table->size(); ++r) {
            std::map<std::string, std::string> row;
            for (std::size_t c = 0; c < (*table)[0].size() && c < (*table)[r].size(); ++c) {
                row[(*table)[0][c]] = (*table)[r][c];
            }
            out.push_back(row);
        }
        return out;
    }

    ScopedTempDir dir_;
};

// The case: another picture copied over the study's, and more replicates asked
// for. Nothing runs, nothing is reported, until the change is accepted; then the runs of
// the old picture are set aside and run again, never pooled with the new ones.
TEST_F(ProvenanceTest, AChangedPictureIsRefusedUntilAcceptedAndNeverPooled) {
    copy_sample("prueba.jpg", "p.jpg");
    auto study_file = [&](int replicates) {
        write("s.toml", "pictures = [\"p.jpg\"]\nreplicates = " + std::to_string(replicates) +
                            "\nseed = 5\n[base]\nmax_iter = 40\n");
    };
    study_file(2);
    ASSERT_EQ(study({"run", "s.toml", "-j", "2"}).status, 0);
    const std::string sha = run_program("sha256sum", {"p.jpg"}, dir_.path()).output.substr(0, 64);
    for (const auto& row : rows("s/plan.csv")) {
        EXPECT_EQ(row.at("picture_sha256"), sha);
        std::string error;
        const auto record = read_record(record_path(path("s"), row.at("id")), error);
        ASSERT_TRUE(record) << error;
        EXPECT_EQ(record->run.picture_sha256, sha);
        EXPECT_NE(record->machine.find("núcleo"), std::string::npos) << record->machine;
    }
    const std::string first_id = rows("s/plan.csv").at(0).at("id");

    copy_sample("camera-256.jpg", "p.jpg");
    study_file(3);
    const std::string changed = "la imagen '" + path("p.jpg") +
                                "' ha cambiado desde que se "
                                "planificó el estudio";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"plan", "s.toml"},
                                                 {"run", "s.toml"},
                                                 {"run", "s"},
                                                 {"run-one", "s", first_id},
                                                 {"report", "s", "--no-pictures"}}) {
        const ProgramRun refused = study(args);
        EXPECT_NE(refused.status, 0) << args[0];
        EXPECT_NE(refused.output.find(changed), std::string::npos) << args[0] << refused.output;
        EXPECT_NE(refused.output.find("--accept-changed"), std::string::npos) << refused.output;
    }
    EXPECT_EQ(rows("s/plan.csv").size(), 2u);  // the plan as it was

    const ProgramRun accepted = study({"plan", "s.toml", "--accept-changed"});
    ASSERT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_TRUE(fs::exists(path("s/runs/imagen-anterior/" + first_id + ".toml")));
    EXPECT_FALSE(fs::exists(path("s/runs/" + first_id + ".toml")));
    ASSERT_EQ(study({"run", "s", "-j", "2"}).status, 0);
    const ProgramRun report = study({"report", "s", "--no-pictures"});
    ASSERT_EQ(report.status, 0) << report.output;
    const std::string new_sha =
        run_program("sha256sum", {"p.jpg"}, dir_.path()).output.substr(0, 64);
    const auto runs = rows("s/runs.csv");
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& row : runs) {
        EXPECT_EQ(row.at("picture_sha256"), new_sha);
    }
    // What the page says of where the results come from.
    const std::string page = text_of(path("s/report.html"));
    EXPECT_NE(page.find("Procedencia: programa tarnix-study"), std::string::npos);
    EXPECT_NE(page.find(html_escape("núcleos; registros escritos")), std::string::npos);
    EXPECT_NE(page.find(" UTC; informe de tarnix-study"), std::string::npos);
    EXPECT_NE(page.find("p.jpg (" + new_sha + ")"), std::string::npos);

    // A record of the old picture put back among the runs is not pooled.
    fs::copy_file(path("s/runs/imagen-anterior/" + first_id + ".toml"),
                  path("s/runs/" + first_id + ".toml"), fs::copy_options::overwrite_existing);
    const ProgramRun mixed = study({"report", "s", "--no-pictures"});
    EXPECT_NE(mixed.output.find("es de otra imagen que la del plan"), std::string::npos)
        << mixed.output;
    EXPECT_EQ(rows("s/runs.csv").size(), 2u);
}

// A replay keeps the reference without loss beside the engine's torig.jpg: the very
// picture the run's candidates were judged against. run-one and evaluate keep the
// engine's chatter to themselves; run-one that does not wait says why it ends with 75.
TEST_F(ProvenanceTest, TheReferenceIsKeptLosslesslyAndTheCommandsSayOnlyWhatMatters) {
    copy_sample("prueba.jpg", "p.jpg");
    write("s.toml", "pictures = [\"p.jpg\"]\nseed = 9\n[base]\nmax_iter = 30\n");
    ASSERT_EQ(study({"plan", "s.toml"}).status, 0);
    std::string error;
    const auto plan = read_plan(path("s"), error);
    ASSERT_TRUE(plan) << error;
    const PlannedRun& run = plan->at(0);

    const ProgramRun one = study({"run-one", "s", run.id});
    ASSERT_EQ(one.status, 0) << one.output;
    EXPECT_EQ(one.output.find("Image is cast"), std::string::npos) << one.output;
    const ProgramRun evaluate = study({"evaluate", "p.jpg", "9", "max_iter=20"});
    ASSERT_EQ(evaluate.status, 0) << evaluate.output;
    EXPECT_EQ(evaluate.output.find('\n'), evaluate.output.size() - 1) << evaluate.output;

    ASSERT_EQ(study({"replay", "s", run.id, "--out", "r"}).status, 0);
    EXPECT_TRUE(fs::exists(path("r/torig.jpg")));
    const ReadResult kept = read_image_file(path("r/torig.png"));
    ASSERT_EQ(kept.status, ReadStatus::ok);
    const ExecutedRun again = execute_run_quietly(run);
    ASSERT_EQ(again.reference.rows(), kept.image.rows());
    EXPECT_TRUE(std::equal(again.reference.band(0),
                           again.reference.band(0) + again.reference.band_size(),
                           kept.image.band(0)));

    // Held by this process (alive): run-one --no-wait says so and ends with 75.
    fs::remove(record_path(path("s"), run.id));
    RunClaim claim;
    ASSERT_EQ(claim.take(path("s"), run.id, "", ClaimTiming{}, error), RunClaim::Result::taken)
        << error;
    const ProgramRun busy = study({"run-one", "s", run.id, "--no-wait"});
    EXPECT_EQ(busy.status, 75);
    EXPECT_NE(busy.output.find("La ejecución " + run.id + " está en curso en"), std::string::npos)
        << busy.output;
    EXPECT_NE(busy.output.find("(--no-wait): termina con estado 75"), std::string::npos);
    claim.release();
}

// One baseline group per model of reference: a sweep of distortion_mode has two, each
// the very one of a study of that model alone (the same runs, ids and seeds); without
// noise or distortion the reference is the original itself, said in words, and no file
// holds inf or nan.
TEST_F(ProvenanceTest, EachModelOfReferenceHasItsOwnBaselines) {
    copy_sample("prueba.jpg", "p.jpg");
    write("mixed.toml",
          "pictures = [\"p.jpg\"]\nreplicates = 2\nseed = 4\n[base]\nmax_iter = 20\n"
          "noise_mode = 0\n[sweep]\ndistortion_mode = [0, 1]\n");
    write("alone.toml",
          "pictures = [\"p.jpg\"]\nreplicates = 2\nseed = 4\n[base]\nmax_iter = 20\n"
          "noise_mode = 0\ndistortion_mode = 1\n");
    for (const char* name : {"mixed", "alone"}) {
        ASSERT_EQ(study({"run", std::string(name) + ".toml", "-j", "2"}).status, 0) << name;
        const ProgramRun report = study({"report", name});
        ASSERT_EQ(report.status, 0) << report.output;
    }
    const auto mixed = rows("mixed/baselines.csv");
    const auto alone = rows("alone/baselines.csv");
    ASSERT_EQ(mixed.size(), 6u);
    ASSERT_EQ(alone.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(mixed[k].at("reference_model").rfind("distortion_mode=0 ", 0), 0u);
        // Neither noise nor distortion: the reference is the original.
        EXPECT_EQ(mixed[0].at("identical_to_original"), "2");
        EXPECT_EQ(mixed[0].at("psnr_median"), "");
        // The other model's group is the study of that model alone.
        for (const char* column : {"reference_model", "psnr_median", "ssim_median",
                                   "error_reference_median", "error_original_median"}) {
            EXPECT_EQ(mixed[3 + k].at(column), alone[k].at(column)) << column;
        }
    }
    EXPECT_NE(mixed[4].at("psnr_median"), mixed[1].at("psnr_median"));
    for (const char* file : {"baselines.csv", "summary.csv", "statistics.csv", "runs.csv",
                             "fixed_target.csv"}) {
        const std::string text = text_of(path(std::string("mixed/") + file));
        EXPECT_EQ(text.find("inf"), std::string::npos) << file;
        EXPECT_EQ(text.find("nan"), std::string::npos) << file;
    }
    const std::string page = text_of(path("mixed/report.html"));
    EXPECT_NE(page.find("idénticas a la original"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"model\"><td colspan=\"10\">Referencias de distortion_mode=1"),
              std::string::npos);
    EXPECT_NE(page.find("por el PSNR frente a la original"), std::string::npos);
}

// Every command's help is Spanish: no heading, type or value name of the command line
// library's own.
TEST_F(ProvenanceTest, EveryHelpIsInSpanish) {
    for (const char* command :
         {"", "plan", "run", "run-one", "replay", "report", "jobs", "slurm", "evaluate"}) {
        std::vector<std::string> args;
        if (*command != '\0') {
            args.push_back(command);
        }
        args.push_back("--help");
        const ProgramRun help = study(args);
        EXPECT_EQ(help.status, 0) << command;
        for (const char* english : {"Subcommands", "TEXT", "INT", "FLOAT", "REQUIRED", "Usage",
                                    "Options", "Positionals"}) {
            EXPECT_FALSE(
                std::regex_search(help.output, std::regex(std::string("\\b") + english + "\\b")))
                << command << ": " << english << "\n"
                << help.output;
        }
    }
}

}  // namespace
