// The report of a study: its tables, statistics, page and plots from records fixed here.
#include "reporting/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "analysis/analysis.h"
#include "text/csv.h"
#include "image/image_file.h"
#include "reporting/ioh_data_sets.h"
#include "reporting/picture_grid.h"
#include "plan/plan.h"
#include "reporting/plots.h"
#include "running/process.h"
#include "reporting/report_baselines.h"
#include "reporting/report_page.h"
#include "reporting/report_tables.h"
#include "plan/study_parameters.h"

namespace {

// A small study built in memory: runs are added by picture, setting and final error.
class ReportTest : public ::testing::Test {
  protected:
    // Adds a planned run and, unless `recorded` is false, its record.
    StudyRecord* add(const std::string& picture, const std::string& setting, double error,
                     const std::string& status = "ok", bool recorded = true) {
        PlannedRun run;
        run.picture = picture;
        run.picture_path = "/nonexistent/" + picture;
        run.setting = setting;
        run.replicate = ++replicates_[picture + "|" + setting];
        run.seed = 1000 + static_cast<std::uint32_t>(data_.plan.size());
        char id[16];
        std::snprintf(id, sizeof id, "%012zx", data_.plan.size() + 0xa0);
        run.id = id;
        data_.plan.push_back(run);
        if (!recorded) {
            return nullptr;
        }
        StudyRecord record;
        record.run = run;
        record.status = status;
        record.stop = status == "ok" ? "limit" : "failed";
        record.reason = status == "ok" ? "" : "señal 9 (matada)";
        record.iterations = 1000;
        record.evaluations = 1000 * run.params.pop_size;
        record.best_error = error;
        record.best_error_ever = error;
        record.cpu_s = 1.25;
        record.psnr_original = 20 + error;
        record.ssim_original = 0.5;
        record.wall_s = 1.5;
        record.version = "0.1";
        data_.records.push_back(record);
        return &data_.records.back();
    }

    // The rows of `csv` as maps from column name to field.
    static std::vector<std::map<std::string, std::string>> rows_of(const std::string& csv) {
        auto table = parse_csv(csv);
        EXPECT_TRUE(table.has_value());
        std::vector<std::map<std::string, std::string>> rows;
        for (std::size_t r = 1; table && r < table->size(); ++r) {
            std::map<std::string, std::string> row;
            for (std::size_t c = 0; c < (*table)[0].size(); ++c) {
                row[(*table)[0][c]] = c < (*table)[r].size() ? (*table)[r][c] : "<missing>";
            }
            rows.push_back(row);
        }
        return rows;
    }

    StudyData data_;
    std::map<std::string, int> replicates_;
};

TEST_F(ReportTest, SummaryHoldsQuartilesOfFinishedRunsAndCountsFailures) {
    data_.records.reserve(16);
    for (double error : {4.0, 1.0, 3.0, 2.0}) {
        add("moon.jpg", "pop_size=30", error);
    }
    add("moon.jpg", "pop_size=30", 0, "failed");
    StudyRecord* reached = add("moon.jpg", "pop_size=60", 7.0);
    reached->stop = "tolerance";
    reached->iterations = 640;
    add("moon.jpg", "pop_size=60", 0, "ok", false);
    const Analysis analysis = analyze(data_);
    const auto rows = rows_of(summary_csv(analysis));
    ASSERT_EQ(rows.size(), 2u);
    const auto& first = rows[0];
    EXPECT_EQ(first.at("picture"), "moon.jpg");
    EXPECT_EQ(first.at("setting"), "pop_size=30");
    EXPECT_EQ(first.at("planned"), "5");
    EXPECT_EQ(first.at("runs"), "5");
    EXPECT_EQ(first.at("failures"), "1");
    EXPECT_EQ(first.at("error_median"), "2.5");
    EXPECT_EQ(first.at("error_q1"), "1.75");
    EXPECT_EQ(first.at("error_q3"), "3.25");
    EXPECT_EQ(first.at("error_mean"), "2.5");
    EXPECT_EQ(first.at("psnr_median"), "22.5");
    EXPECT_EQ(first.at("tolerance_runs"), "0");
    EXPECT_EQ(first.at("tolerance_iterations_median"), "");
    EXPECT_EQ(rows[1].at("planned"), "2");
    EXPECT_EQ(rows[1].at("runs"), "1");
    EXPECT_EQ(rows[1].at("error_sd"), "");  // one run has no standard deviation
    EXPECT_EQ(rows[1].at("tolerance_runs"), "1");
    EXPECT_EQ(rows[1].at("tolerance_iterations_median"), "640");
}

TEST_F(ReportTest, TableMarksTheBestMedianOfEachPictureInBold) {
    data_.records.reserve(16);
    // On moon the first setting is best, on coins the second.
    for (double error : {0.01, 0.02, 0.03}) {
        add("moon.jpg", "p_mut=0.007/0.007", error);
        add("moon.jpg", "p_mut=0.05/0.05", error * 2);
        add("coins.png", "p_mut=0.007/0.007", error * 3e-4);
        add("coins.png", "p_mut=0.05/0.05", error * 1e-4);
    }
    const Analysis analysis = analyze(data_);
    EXPECT_EQ(analysis.best, (std::vector<int>{0, 1}));
    const std::string table = latex_table(analysis);
    EXPECT_NE(table.find("\\toprule"), std::string::npos);
    EXPECT_NE(table.find("\\bottomrule"), std::string::npos);
    EXPECT_NE(table.find("Ajuste & moon.jpg & coins.png \\\\"), std::string::npos) << table;
    // The error table is the first; in it each setting's row has one bold cell.
    const std::string errors = table.substr(0, table.find("\\end{table}"));
    EXPECT_NE(errors.find("p\\_mut=0.007/0.007 & \\textbf{\\boldmath 0.02 (0.01)} & "
                          "$6.000\\times 10^{-6}$ ($3.000\\times 10^{-6}$) \\\\"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("p\\_mut=0.05/0.05 & 0.04 (0.02) & \\textbf{\\boldmath "
                          "$2.000\\times 10^{-6}$ ($1.000\\times 10^{-6}$)} \\\\"),
              std::string::npos)
        << errors;
}

TEST_F(ReportTest, RunsCsvQuotesFieldsAndKeepsExactErrors) {
    add("dos, \"tres\".png", "pop_size=30", 0.1 + 0.2);
    add("dos, \"tres\".png", "pop_size=30", 0, "failed");
    const std::string csv = runs_csv(data_.records);
    EXPECT_NE(csv.find("\"dos, \"\"tres\"\".png\""), std::string::npos) << csv;
    const auto rows = rows_of(csv);
    ASSERT_EQ(rows.size(), 2u);
    for (const char* column : {"id", "picture", "setting", "replicate", "seed", "status", "stop",
                               "iterations", "best_error", "psnr_original", "ssim_original",
                               "psnr_reference", "ssim_reference", "wall_s", "cpu_s", "version"}) {
        EXPECT_EQ(rows[0].count(column), 1u) << column;
    }
    for (const std::string& name : parameter_columns()) {
        EXPECT_EQ(rows[0].at(name), parameter_text(Parameters{}, name)) << name;
    }
    EXPECT_EQ(rows[0].at("picture"), "dos, \"tres\".png");
    EXPECT_EQ(rows[0].at("best_error"), "0.30000000000000004");
    EXPECT_EQ(rows[1].at("status"), "failed");
    EXPECT_EQ(rows[1].at("reason"), "señal 9 (matada)");
    EXPECT_EQ(rows[1].at("best_error"), "");  // a failed run has no result
}

TEST_F(ReportTest, StatisticsCompareEachSettingWithTheBestAndRankAcrossPictures) {
    data_.records.reserve(64);
    for (int i = 0; i < 6; ++i) {
        for (const char* picture : {"moon.jpg", "coins.png"}) {
            add(picture, "a", 1 + i);
            add(picture, "b", 10 + i);
            add(picture, "c", 1.5 + i);
        }
    }
    const Analysis analysis = analyze(data_);
    ASSERT_EQ(analysis.comparisons.size(), 4u);  // b and c against a, on both pictures
    const auto rows = rows_of(statistics_csv(analysis));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].at("setting"), "b");
    EXPECT_EQ(rows[0].at("best_setting"), "a");
    EXPECT_EQ(rows[0].at("u"), "36");  // every b above every a
    EXPECT_LT(std::stod(rows[0].at("p_holm")), 0.05);
    EXPECT_GT(std::stod(rows[1].at("p_holm")), 0.05);
    ASSERT_TRUE(analysis.friedman.has_value());
    EXPECT_EQ(analysis.friedman_blocks, 2);
    EXPECT_EQ(analysis.friedman->average_ranks, (std::vector<double>{1, 3, 2}));
    const auto friedman = rows_of(friedman_csv(analysis));
    ASSERT_EQ(friedman.size(), 3u);
    // Two pictures of three settings ranked alike: the exact p is 1/6, the least there
    // can be, and the page says no result could be significant instead of a bare p.
    EXPECT_EQ(friedman[0].at("method"), "exact");
    EXPECT_EQ(friedman[0].at("p_value"), "0.1666666667");
    EXPECT_EQ(friedman[0].at("smallest_p"), "0.1666666667");
    EXPECT_EQ(friedman[0].at("chi_square_p"), "0.1353352832");
    const std::string page = report_page(data_, analysis, {});
    EXPECT_NE(page.find("p exacta = 0.1667"), std::string::npos);
    EXPECT_NE(page.find("ninguna diferencia puede ser significativa: la menor p posible es "
                        "0.1667"),
              std::string::npos);
}

TEST_F(ReportTest, FixedTargetViewCountsEvaluationsToEachTarget) {
    data_.records.reserve(16);
    // Setting a (pop 60): reaches 0.1 at iterations 10 and 30, the third run never does;
    // setting b never does. Targets from the study.
    const std::uint32_t reach[] = {10, 30, 0};
    for (int i = 0; i < 3; ++i) {
        StudyRecord* a = add("moon.jpg", "a", 0.05);
        data_.trajectories[a->run.id] =
            reach[i] ? Trajectory{{1, 0.5}, {reach[i], 0.1}} : Trajectory{{1, 0.5}};
        StudyRecord* b = add("moon.jpg", "b", 0.4);
        data_.trajectories[b->run.id] = {{1, 0.4}};
    }
    data_.targets = {0.5, 0.1};
    const Analysis analysis = analyze(data_);
    EXPECT_TRUE(analysis.study_targets);
    const auto rows = rows_of(fixed_target_csv(analysis));
    ASSERT_EQ(rows.size(), 4u);
    // a, 0.1: (600 + 1800 + 60000) / 2 evaluations, median (600 + 1800) / 2.
    EXPECT_EQ(rows[1].at("setting"), "a");
    EXPECT_EQ(rows[1].at("target"), "0.10000000000000001");
    EXPECT_EQ(rows[1].at("target_source"), "study");
    EXPECT_EQ(rows[1].at("reached"), "2");
    EXPECT_EQ(rows[1].at("ert_evaluations"), "31200");
    EXPECT_EQ(rows[1].at("median_evaluations"), "1200");
    EXPECT_EQ(rows[2].at("setting"), "b");
    EXPECT_EQ(rows[2].at("ert_evaluations"), "60");  // 0.5 at the first iteration
    // No run reached it: no number, and "reached" says why.
    EXPECT_EQ(rows[3].at("reached"), "0");
    EXPECT_EQ(rows[3].at("ert_evaluations"), "");
    EXPECT_EQ(rows[3].at("median_evaluations"), "");

    const std::string latex = latex_table(analysis);
    EXPECT_NE(latex.find("tiempo de ejecución esperado"), std::string::npos);
    EXPECT_NE(latex.find("$3.120\\times 10^{4}$ (2/3)"), std::string::npos) << latex;
    EXPECT_NE(latex.find("$\\infty$ (0/3)"), std::string::npos);
    EXPECT_NE(latex.find("Menor error alcanzado"), std::string::npos);

    const std::string page = report_page(data_, analysis, {});
    EXPECT_NE(page.find("Evaluaciones hasta un error objetivo"), std::string::npos);
    EXPECT_NE(page.find("3.12e+04 2/3 <span class=\"range\">(1.2e+03)"), std::string::npos);
    EXPECT_NE(page.find("Error de la última iteración"), std::string::npos);
    EXPECT_NE(page.find("Menor error alcanzado"), std::string::npos);
    EXPECT_NE(page.find("CPU (s)"), std::string::npos);
    EXPECT_NE(page.find("7.5 s de CPU"), std::string::npos);  // 6 runs of 1.25 s

    // Without targets from the study: each picture's own, from the worst to the best.
    data_.targets.clear();
    const Analysis automatic = analyze(data_);
    EXPECT_FALSE(automatic.study_targets);
    ASSERT_EQ(automatic.targets[0].size(), 10u);
    EXPECT_EQ(automatic.targets[0].front(), 0.4);
    EXPECT_EQ(automatic.targets[0].back(), 0.05);

    const auto summary = rows_of(summary_csv(analysis));
    EXPECT_EQ(summary[0].at("best_error_ever_median"), "0.05");
    EXPECT_EQ(summary[0].at("evaluations_median"), "60000");
    EXPECT_EQ(summary[0].at("cpu_s_median"), "1.25");
}

TEST_F(ReportTest, AStudyStillRunningOrPartlyFailedSaysSo) {
    struct Case {
        const char* name;
        int finished, failed, missing;
        std::vector<std::string> said;  // every one in the message; none means complete
    };
    const Case cases[] = {
        {"complete", 3, 0, 0, {}},
        {"running", 2, 0, 2, {"Estudio incompleto", "2 de 4", "las 2 que lo tienen"}},
        {"failed", 2, 1, 0, {"1 ejecución falló"}},
        {"both", 1, 2, 1, {"1 de 4", "2 ejecuciones fallaron"}},
        {"nothing yet", 0, 0, 3, {"Ninguna de las 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_ = StudyData{};
        data_.records.reserve(8);
        for (int i = 0; i < c.finished; ++i)
            add("moon.jpg", "base", 0.01 * (i + 1));
        for (int i = 0; i < c.failed; ++i)
            add("moon.jpg", "base", 0, "failed");
        for (int i = 0; i < c.missing; ++i)
            add("moon.jpg", "base", 0, "ok", false);
        const Analysis analysis = analyze(data_);
        const std::string message = state_message(analysis);
        const std::string page = report_page(data_, analysis, {});
        // The state comes first on the page, right after the title.
        const std::size_t state = page.find("id=\"estado\"");
        ASSERT_NE(state, std::string::npos);
        EXPECT_LT(state, page.find("<h2"));
        if (c.said.empty()) {
            EXPECT_EQ(message, "");
            EXPECT_NE(page.find("Estudio completo"), std::string::npos);
        }
        for (const std::string& part : c.said) {
            EXPECT_NE(message.find(part), std::string::npos) << message;
        }
        EXPECT_EQ(page.find("Estudio completo") == std::string::npos, !c.said.empty());
        // Failed runs are listed with their reason.
        EXPECT_EQ(page.find("Ejecuciones fallidas") != std::string::npos, c.failed > 0);
        EXPECT_EQ(page.find("(matada)") != std::string::npos, c.failed > 0);
    }
}

TEST(ConvergenceCurve, MediansAndQuartilesOfTheStepFunctions) {
    // Three runs: each one's best error is kept between its points and after its last.
    const Trajectory a = {{0, 8}, {10, 4}, {100, 2}};
    const Trajectory b = {{0, 6}, {50, 3}};
    const Trajectory c = {{0, 10}, {5, 5}, {1000, 1}};
    const std::vector<CurvePoint> curve = convergence_curve({&a, &b, &c}, 4);
    // Iterations 1, 10, 100, 1000 from the log grid, 50 and 100 and 1000 from the ends.
    std::vector<double> iterations;
    for (const CurvePoint& point : curve)
        iterations.push_back(point.iteration);
    EXPECT_EQ(iterations, (std::vector<double>{1, 10, 50, 100, 1000}));
    EXPECT_EQ(curve[0].median, 8);  // 8, 6, 10
    EXPECT_EQ(curve[1].median, 5);  // 4, 6, 5
    EXPECT_EQ(curve[2].median, 4);  // 4, 3, 5
    EXPECT_EQ(curve[4].median, 2);  // 2, 3, 1
    EXPECT_EQ(curve[4].q1, 1.5);
    EXPECT_EQ(curve[4].q3, 2.5);
    EXPECT_TRUE(convergence_curve({}).empty());
}

TEST_F(ReportTest, MedianRunIsTheLowerMiddleByErrorThenPlanOrder) {
    data_.records.reserve(8);
    add("moon.jpg", "base", 3);
    add("moon.jpg", "base", 1);
    add("moon.jpg", "base", 2);
    add("moon.jpg", "base", 2);
    add("moon.jpg", "base", 0, "failed");
    const Analysis analysis = analyze(data_);
    const StudyRecord* median = median_run(analysis.group(0, 0));
    ASSERT_NE(median, nullptr);
    EXPECT_EQ(median->run.id, data_.records[2].run.id);
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/report_test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_png(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    return in && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

TEST_F(ReportTest, GnuplotDrawsEveryPlotFromTheScriptAndDataBesideIt) {
    TempFolder folder;
    data_.dir = folder.path();
    data_.records.reserve(16);
    for (int i = 0; i < 3; ++i) {
        for (const char* setting : {"pop_size=30", "p_mut=\"0.05\"/0.05"}) {
            StudyRecord* record = add("../fotos/luna llena.jpg", setting, 0.01 * (i + 1));
            data_.trajectories[record->run.id] = {
                {1, 0.5}, {10u * (i + 1), 0.1}, {1000, 0.01 * (i + 1)}};
        }
    }
    add("../fotos/luna llena.jpg", "pop_size=30", 0, "failed");
    const Analysis analysis = analyze(data_);
    std::vector<std::string> errors;
    const std::vector<Plot> plots = write_plot_sources(data_, analysis, errors);
    EXPECT_EQ(errors, std::vector<std::string>{});
    std::vector<std::string> names;
    for (const Plot& plot : plots)
        names.push_back(plot.name);
    EXPECT_EQ(names, (std::vector<std::string>{"convergence-1-luna_llena", "ecdf-rt-1-luna_llena",
                                               "box-error-1-luna_llena", "box-psnr-1-luna_llena",
                                               "ecdf-1-luna_llena"}));
    const std::string plots_folder = folder.path() + "/plots";
    for (const Plot& plot : plots) {
        SCOPED_TRACE(plot.name);
        std::ifstream script_file(plots_folder + "/" + plot.name + ".gp");
        std::stringstream script;
        script << script_file.rdbuf();
        // The script names its files by relative names only.
        EXPECT_NE(script.str().find("'" + plot.name + ".dat'"), std::string::npos);
        EXPECT_EQ(script.str().find(folder.path()), std::string::npos);
        const ProgramRun run = run_program("gnuplot", {plot.name + ".gp"}, plots_folder);
        ASSERT_TRUE(run.started) << "gnuplot: " << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");  // not even a warning
        EXPECT_TRUE(is_png(plots_folder + "/" + plot.name + ".png"));
        // The title names the picture's file, not the path the study gave.
        const std::size_t title = script.str().find("set title ");
        ASSERT_NE(title, std::string::npos);
        EXPECT_EQ(script.str().substr(title, 27), "set title \"luna llena.jpg: ");
        // Nothing is cut at the picture's edges: a margin of 3 pixels all background.
        const ReadResult drawn = read_image_file(plots_folder + "/" + plot.name + ".png");
        ASSERT_EQ(drawn.status, ReadStatus::ok);
        const GrayImage& png = drawn.image;
        int inked = 0;
        for (int band = 0; band < png.bands(); ++band) {
            for (int r = 0; r < png.rows(); ++r) {
                for (int c = 0; c < png.cols(); ++c) {
                    const bool edge = r < 3 || c < 3 || r >= png.rows() - 3 || c >= png.cols() - 3;
                    inked += edge && png.band(band)[r * png.cols() + c] != 255;
                }
            }
        }
        EXPECT_EQ(inked, 0) << "pixels drawn at the edge";
    }
    // The convergence plot: evaluations below, iterations above (one population size),
    // a log error axis fitted to the data rather than a fixed range.
    const std::string convergence = read_text(plots_folder + "/convergence-1-luna_llena.gp");
    EXPECT_NE(convergence.find("set xlabel \"Evaluaciones de la función de aptitud\""),
              std::string::npos);
    EXPECT_NE(convergence.find("set x2label \"Iteraciones (pop_size 60)\""), std::string::npos);
    EXPECT_NE(convergence.find("set logscale y\nset yrange [0.0"), std::string::npos)
        << convergence;
}

TEST_F(ReportTest, ConvergenceOfTwoPopulationSizesComparesThemOnEvaluations) {
    TempFolder folder;
    data_.dir = folder.path();
    data_.records.reserve(8);
    for (std::uint32_t pop : {30u, 60u}) {
        StudyRecord* record = add("moon.jpg", "pop_size=" + std::to_string(pop), 0.1);
        record->run.params.pop_size = pop;
        record->evaluations = 1000u * pop;
        data_.trajectories[record->run.id] = {{1, 0.5}, {1000, 0.1}};
    }
    const Analysis analysis = analyze(data_);
    std::vector<std::string> errors;
    const std::vector<Plot> plots = write_plot_sources(data_, analysis, errors);
    ASSERT_FALSE(plots.empty());
    EXPECT_EQ(plots[0].name, "convergence-1-moon");
    // No one iteration axis fits both: the caption says how to read iterations.
    EXPECT_NE(plots[0].caption.find("iteraciones = evaluaciones / pop_size de cada ajuste"),
              std::string::npos);
    const std::string script = read_text(folder.path() + "/plots/convergence-1-moon.gp");
    EXPECT_EQ(script.find("x2label"), std::string::npos);
    // Each setting's curve on its own evaluations: the last point at 1000 x pop_size.
    const std::string data = read_text(folder.path() + "/plots/convergence-1-moon.dat");
    EXPECT_NE(data.find("\n30000 0.10000000000000001 "), std::string::npos) << data;
    EXPECT_NE(data.find("\n60000 0.10000000000000001 "), std::string::npos) << data;
}

TEST(RunProgram, SaysWhyAProgramCouldNotStart) {
    const ProgramRun missing = run_program("/nonexistent/gnuplot", {"x.gp"}, "/tmp");
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.output, "no existe");
    const ProgramRun shell = run_program("sh", {"-c", "pwd; echo fallo >&2; exit 3"}, "/usr");
    EXPECT_TRUE(shell.started);
    EXPECT_EQ(shell.status, 3);
    EXPECT_EQ(shell.output, "/usr\nfallo\n");
}

// A tiny study run by tarnix-study, then planned with more replicates than it ran: a
// study still going on, as the report finds it.
TEST(WriteReport, ReportsAStudyStillRunningWithOrWithoutGnuplot) {
    TempFolder folder;
    std::filesystem::copy_file(SAMPLES_DIR "/prueba.jpg", folder.path() + "/prueba.jpg");
    auto study_file = [&](int replicates, const std::string& targets = "") {
        std::ofstream(folder.path() + "/tiny.toml")
            << "pictures = [\"prueba.jpg\"]\nreplicates = " << replicates << "\nseed = 11\n"
            << targets
            << "[base]\nmax_iter = 300\ntolerated_error = 0\n"
               "[sweep]\np_mut = [[0.007, 0.007], [0.05, 0.05]]\n";
    };
    study_file(2);
    const ProgramRun run =
        run_program(TARNIX_STUDY_PATH, {"run", "tiny.toml", "-j", "2"}, folder.path());
    ASSERT_TRUE(run.started) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    study_file(3);
    const ProgramRun plan = run_program(TARNIX_STUDY_PATH, {"plan", "tiny.toml"}, folder.path());
    ASSERT_EQ(plan.status, 0) << plan.output;
    const std::string dir = folder.path() + "/tiny";

    // Without gnuplot: every other file, and a message naming what is missing.
    std::ostringstream out, err;
    EXPECT_EQ(write_report(dir, {"/nonexistent/gnuplot", false}, out, err), 1);
    EXPECT_NE(out.str().find("Estudio incompleto: 2 de 6"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("gnuplot-nox"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("/nonexistent/gnuplot"), std::string::npos) << err.str();
    const auto runs = parse_csv(read_text(dir + "/runs.csv"));
    ASSERT_TRUE(runs.has_value());
    EXPECT_EQ(runs->size(), 1u + 4u);
    const std::string summary = read_text(dir + "/summary.csv");
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3);  // header and two settings
    EXPECT_NE(read_text(dir + "/table.tex").find("\\textbf"), std::string::npos);
    std::string page = read_text(dir + "/report.html");
    EXPECT_NE(page.find("Estudio incompleto: 2 de 6"), std::string::npos);
    EXPECT_NE(page.find("gnuplot-nox"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir + "/plots/ecdf-1-prueba.gp"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/plots/ecdf-1-prueba.dat"));

    // With gnuplot and the pictures: every plot drawn, every picture written.
    out.str("");
    err.str("");
    EXPECT_EQ(write_report(dir, {}, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("Repitiendo"), std::string::npos) << out.str();
    page = read_text(dir + "/report.html");
    EXPECT_EQ(page.find("gnuplot-nox"), std::string::npos);
    std::vector<std::string> images;
    for (std::size_t at = page.find("<img src=\""); at != std::string::npos;
         at = page.find("<img src=\"", at + 1)) {
        const std::size_t start = at + 10;
        images.push_back(page.substr(start, page.find('"', start) - start));
    }
    ASSERT_EQ(images.size(), 5u + 2u + 2u) << page;  // the plots, original, reference, settings
    for (const std::string& image : images) {
        EXPECT_TRUE(is_png(dir + "/" + image)) << image;
    }
    EXPECT_EQ(images[0], "plots/convergence-1-prueba.png");
    EXPECT_EQ(images[1], "plots/ecdf-rt-1-prueba.png");
    EXPECT_EQ(images[5], "pictures/1-prueba-original.png");

    // A later report takes the pictures from the earlier one and runs nothing again.
    out.str("");
    EXPECT_EQ(write_report(dir, {}, out, err), 0) << err.str();
    EXPECT_EQ(out.str().find("Repitiendo"), std::string::npos) << out.str();
    EXPECT_EQ(read_text(dir + "/report.html"), page);

    // The cost in evaluations and both errors, as the runs wrote them: 60 candidates an
    // iteration, the lowest error never above the last iteration's.
    const auto table = parse_csv(read_text(dir + "/runs.csv"));
    ASSERT_TRUE(table.has_value());
    const std::vector<std::string>& header = (*table)[0];
    auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    for (std::size_t r = 1; r < table->size(); ++r) {
        const std::vector<std::string>& row = (*table)[r];
        EXPECT_EQ(std::stoull(row[column("evaluations")]),
                  60 * std::stoull(row[column("iterations")]));
        EXPECT_LE(std::stod(row[column("best_error_ever")]), std::stod(row[column("best_error")]));
        const std::string trajectory = read_text(dir + "/runs/" + row[column("id")] + ".dat");
        EXPECT_EQ(trajectory.substr(0, trajectory.find('\n')), "evaluations raw_y iteration");
    }
    // For IOHanalyzer: one folder per setting, the picture's meta-data and data in it.
    for (const char* setting : {"ajuste-1", "ajuste-2"}) {
        const std::string info = read_text(dir + "/ioh/" + setting + "/IOHprofiler_f1_i1.info");
        EXPECT_NE(info.find("DIM = 16384"), std::string::npos) << info;  // 128 x 128 pixels
        EXPECT_TRUE(std::filesystem::exists(dir + "/ioh/" + setting +
                                            "/data_f1/IOHprofiler_f1_DIM16384_i1.dat"));
    }
    // The baselines: the reference and its two filters, scored against the original.
    const auto baselines = parse_csv(read_text(dir + "/baselines.csv"));
    ASSERT_TRUE(baselines.has_value());
    ASSERT_EQ(baselines->size(), 4u);
    EXPECT_EQ((*baselines)[1][1], "reference");
    EXPECT_EQ((*baselines)[1][2], "4");              // the references of the 4 finished runs
    EXPECT_GT(std::stod((*baselines)[1][3]), 20.0);  // PSNR of the reference, dB

    // Targets named in the study file are kept beside the plan and used by the report;
    // without them, each picture's own again.
    EXPECT_FALSE(std::filesystem::exists(dir + "/targets.txt"));
    study_file(3, "targets = [0.5, 0.05]\n");
    ASSERT_EQ(run_program(TARNIX_STUDY_PATH, {"plan", "tiny.toml"}, folder.path()).status, 0);
    EXPECT_EQ(read_text(dir + "/targets.txt"), "0.5\n0.050000000000000003\n");
    EXPECT_EQ(write_report(dir, {"gnuplot", false}, out, err), 0) << err.str();
    const auto targets = parse_csv(read_text(dir + "/fixed_target.csv"));
    ASSERT_TRUE(targets.has_value());
    ASSERT_EQ(targets->size(), 1u + 2u * 2u);  // two settings, two targets
    EXPECT_EQ((*targets)[1][2], "0.5");
    EXPECT_EQ((*targets)[1][3], "study");
    study_file(3);
    ASSERT_EQ(run_program(TARNIX_STUDY_PATH, {"plan", "tiny.toml"}, folder.path()).status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/targets.txt"));
}

TEST(PictureSlug, KeepsOnlySafeLetters) {
    EXPECT_EQ(picture_slug(0, "moon.jpg"), "1-moon");
    EXPECT_EQ(picture_slug(1, "fotos/la luna 'llena'.png"), "2-la_luna__llena_");
    EXPECT_EQ(picture_slug(2, "Mis imágenes/x.tif"), "3-x");
}

}  // namespace
