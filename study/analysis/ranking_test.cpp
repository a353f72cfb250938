// What the settings of a picture are ranked and tested on: the last iteration's error by
// default; the evaluations to the tolerance when most runs stopped at it; the lowest
// error at the largest budget all reached when budgets differ; PSNR when the settings'
// references are of different models. Studies built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "analysis/all_pictures.h"
#include "analysis/analysis.h"
#include "text/csv.h"
#include "reporting/plots.h"
#include "analysis/reference_model.h"
#include "report/html.h"
#include "reporting/report_page.h"
#include "reporting/report_tables.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RankingTest : public ::testing::Test {
  protected:
    // A finished run of `setting` on `picture`: its parameters set by `params`.
    StudyRecord& add(const std::string& picture, const std::string& setting, double error,
                     const Parameters& params = {}) {
        PlannedRun run;
        run.picture = picture;
        run.picture_path = "/nonexistent/" + picture;
        run.setting = setting;
        run.params = params;
        run.replicate = ++replicates_[picture + "|" + setting];
        run.seed = 500 + static_cast<std::uint32_t>(data_.plan.size());
        char id[16];
        std::snprintf(id, sizeof id, "%012zx", data_.plan.size() + 0xb0);
        run.id = id;
        data_.plan.push_back(run);
        StudyRecord record;
        record.run = run;
        record.status = "ok";
        record.stop = "limit";
        record.iterations = run.params.max_iter;
        record.evaluations = evaluations_at(record.iterations, run.params.pop_size);
        record.best_error = record.best_error_ever = error;
        record.psnr_original = 20;
        record.ssim_original = 0.5;
        data_.records.push_back(record);
        return data_.records.back();
    }
    // A run stopped at the tolerance after `iterations`, its error just below it.
    void stopped(const std::string& picture, const std::string& setting, std::uint32_t iterations,
                 double error) {
        StudyRecord& record = add(picture, setting, error);
        record.stop = "tolerance";
        record.iterations = iterations;
        record.evaluations = evaluations_at(iterations, record.run.params.pop_size);
    }
    void missed(const std::string& picture, const std::string& setting) {
        add(picture, setting, 0.03);
    }

    int best_of(const Analysis& analysis, int picture) const { return analysis.best[picture]; }

    StudyData data_;
    std::map<std::string, int> replicates_;
};

// The study: every run of both settings stopped at the tolerance 0.025;
// p_mut=0.05 needed a median of 4,070 iterations, p_mut=0.2 5,633, while the final
// errors, all just below the tolerance, favour 0.2. The faster setting is the best, on
// the page, in table.tex, in the tests and in the Friedman ranks.
TEST_F(RankingTest, WhereRunsStopAtTheToleranceTheFastestIsBest) {
    data_.records.reserve(64);
    const std::uint32_t fast[8] = {3900, 3950, 4010, 4060, 4080, 4120, 4200, 4300};
    const std::uint32_t slow[8] = {5400, 5500, 5600, 5620, 5646, 5700, 5800, 5900};
    for (const char* picture : {"a.jpg", "b.jpg"}) {
        for (int i = 0; i < 8; ++i) {
            stopped(picture, "p_mut=0.05", fast[i], 0.024997 + i * 1e-8);
            stopped(picture, "p_mut=0.2", slow[i], 0.024991 + i * 1e-8);
        }
    }
    const Analysis analysis = analyze(data_);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(analysis.criteria[p].kind, CriterionKind::running_time);
        EXPECT_EQ(analysis.settings[best_of(analysis, p)], "p_mut=0.05");
        // The median of the evaluations, 60 candidates an iteration: (4060 + 4080) / 2.
        EXPECT_DOUBLE_EQ(analysis.group(p, 0).measure.median, 60 * 4070.0);
        EXPECT_LT(analysis.group(p, 1).error.median, analysis.group(p, 0).error.median);
    }
    ASSERT_TRUE(analysis.friedman.has_value());
    EXPECT_EQ(analysis.friedman->average_ranks, (std::vector<double>{1, 2}));

    const auto statistics = parse_csv(statistics_csv(analysis));
    ASSERT_TRUE(statistics.has_value());
    ASSERT_EQ(statistics->size(), 3u);
    const std::vector<std::string>& header = (*statistics)[0];
    auto field = [&](std::size_t row, const char* name) {
        return (*statistics)[row][std::find(header.begin(), header.end(), name) - header.begin()];
    };
    EXPECT_EQ(field(1, "best_setting"), "p_mut=0.05");
    EXPECT_EQ(field(1, "criterion"), "evaluations_to_tolerance");
    EXPECT_EQ(field(1, "best_measure_median"), "244200");
    EXPECT_LT(std::stod(field(1, "p_holm")), 0.01);

    // table.tex: the bold on the faster setting's row.
    const std::string table = latex_table(analysis);
    const std::string error_table = table.substr(0, table.find("tab:lowest-error"));
    const std::size_t row = error_table.find("p\\_mut=0.05 &");
    ASSERT_NE(row, std::string::npos) << error_table;
    EXPECT_NE(error_table.substr(row, error_table.find('\n', row) - row).find("\\textbf"),
              std::string::npos)
        << error_table;

    // The page says what the settings were ranked on, and why.
    const std::string page = report_page(data_, analysis, {});
    EXPECT_NE(page.find(html_escape("por su tiempo de ejecución: las evaluaciones hasta la "
                                    "tolerancia (16 de 16 ejecuciones pararon en ella")),
              std::string::npos);
    EXPECT_NE(page.find("Mediana de las evaluaciones hasta la tolerancia"), std::string::npos);
}

// Runs that missed the tolerance count as slower than every run that reached it; where
// most runs missed it, the settings are ranked by their errors again.
TEST_F(RankingTest, RunsThatMissTheToleranceCountBeyondEveryHit) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> a_hits;  // iterations of the runs of A that stopped
        int a_misses;
        std::vector<std::uint32_t> b_hits;
        int b_misses;
        CriterionKind kind;
        const char* best;
    };
    const Case cases[] = {
        {"faster in the median despite misses",
         {100, 100, 100, 100, 100},
         3,
         {200, 200, 200, 200, 200, 200, 200, 200},
         0,
         CriterionKind::running_time,
         "A"},
        {"fast hits, but most of its runs missed",
         {10, 10, 10},
         5,
         {900, 900, 900, 900, 900, 900, 900, 900},
         0,
         CriterionKind::running_time,
         "B"},
        {"most runs missed: by error", {10}, 7, {20}, 7, CriterionKind::final_error, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_ = {};
        replicates_.clear();
        data_.records.reserve(64);
        for (std::uint32_t i : c.a_hits) {
            stopped("p.jpg", "A", i, 0.02);
        }
        for (int k = 0; k < c.a_misses; ++k) {
            add("p.jpg", "A", 0.0300 + k * 1e-4);  // A's misses end lower than B's
        }
        for (std::uint32_t i : c.b_hits) {
            stopped("p.jpg", "B", i, 0.02);
        }
        for (int k = 0; k < c.b_misses; ++k) {
            add("p.jpg", "B", 0.0400 + k * 1e-4);
        }
        const Analysis analysis = analyze(data_);
        EXPECT_EQ(analysis.criteria[0].kind, c.kind);
        EXPECT_EQ(analysis.settings[analysis.best[0]], c.best);
        const std::string csv = statistics_csv(analysis);
        EXPECT_EQ(csv.find("inf"), std::string::npos) << csv;
    }
}

// Settings of unequal budgets (pop_size 30 against 90, the same iterations) compared at
// the largest budget both reached: the smaller one's whole run against the larger one's
// trajectory at that many evaluations. By final errors the larger budget would win.
TEST_F(RankingTest, UnequalBudgetsAreComparedAtTheLargestBudgetAllReached) {
    data_.records.reserve(16);
    Parameters small, large;
    small.pop_size = 30;
    large.pop_size = 90;
    small.max_iter = large.max_iter = 1000;
    for (int r = 0; r < 3; ++r) {
        StudyRecord& a = add("p.jpg", "pop_size=30", 0.50 + 0.01 * r, small);
        data_.trajectories[a.run.id] = {{1, 0.9}, {700, 0.55 + 0.01 * r}, {1000, 0.50 + 0.01 * r}};
        StudyRecord& b = add("p.jpg", "pop_size=90", 0.30 + 0.01 * r, large);
        // By iteration 333 (29,970 evaluations) b is at 0.6; it passes a only later.
        data_.trajectories[b.run.id] = {
            {1, 0.9}, {333, 0.60 + 0.01 * r}, {400, 0.45}, {1000, 0.30 + 0.01 * r}};
    }
    const Analysis analysis = analyze(data_);
    const Criterion& criterion = analysis.criteria[0];
    EXPECT_EQ(criterion.kind, CriterionKind::error_at_budget);
    EXPECT_TRUE(criterion.budgets_differ);
    EXPECT_EQ(criterion.budget, 30000u);
    EXPECT_EQ(analysis.settings[analysis.best[0]], "pop_size=30");
    EXPECT_DOUBLE_EQ(analysis.group(0, 0).measure.median, 0.51);
    EXPECT_DOUBLE_EQ(analysis.group(0, 1).measure.median, 0.61);
    const std::string page = report_page(data_, analysis, {});
    EXPECT_NE(page.find(html_escape("presupuestos distintos (max_iter × pop_size): se ordenan y "
                                    "comparan por el menor error alcanzado con 30000 "
                                    "evaluaciones")),
              std::string::npos);
}

// Settings whose references are of different models (distortion_mode 0 and 1) are
// measured against different pictures: their errors do not compare, PSNR against the
// original does. The setting of the lower error but lower PSNR is not the best.
TEST_F(RankingTest, SettingsOfDifferentReferencesAreRankedByPsnr) {
    data_.records.reserve(16);
    Parameters plain, distorted;
    distorted.distortion_mode = 1;
    for (int r = 0; r < 4; ++r) {
        add("p.jpg", "distortion_mode=0", 0.010 + r * 1e-3, plain).psnr_original = 26.66 + r;
        add("p.jpg", "distortion_mode=1", 0.008 + r * 1e-3, distorted).psnr_original = 25.60 + r;
    }
    const Analysis analysis = analyze(data_);
    ASSERT_EQ(analysis.models.size(), 2u);
    EXPECT_NE(analysis.setting_models[0], analysis.setting_models[1]);
    EXPECT_EQ(analysis.setting_models[1].rfind("distortion_mode=1 ", 0), 0u);
    EXPECT_EQ(analysis.criteria[0].kind, CriterionKind::psnr);
    EXPECT_EQ(analysis.settings[analysis.best[0]], "distortion_mode=0");
    const auto rows = parse_csv(statistics_csv(analysis));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ((*rows)[1][10], "psnr");
    EXPECT_EQ((*rows)[1][11], "27.1");   // distortion_mode=1's median PSNR
    EXPECT_EQ((*rows)[1][12], "28.16");  // the best's
}

// Without a tolerance, with one budget and one model, nothing changes: the lowest median
// of the last iteration's error is the best, and the page says nothing more of it.
TEST_F(RankingTest, ByDefaultTheLastIterationsErrorDecides) {
    data_.records.reserve(16);
    for (double e : {0.3, 0.2, 0.25}) {
        add("p.jpg", "A", e);
        add("p.jpg", "B", e - 0.01);
    }
    const Analysis analysis = analyze(data_);
    EXPECT_EQ(analysis.criteria[0].kind, CriterionKind::final_error);
    EXPECT_EQ(analysis.settings[analysis.best[0]], "B");
    EXPECT_EQ(criterion_text(analysis.criteria[0]), "");
    EXPECT_EQ(report_page(data_, analysis, {}).find("criterion"), std::string::npos);
}

// The page writes numbers one way (a decimal point, as every figure it prints) and counts
// in good Spanish: one failed run is "1 fallida".
TEST_F(RankingTest, ThePageWritesNumbersOneWayAndCountsInGoodSpanish) {
    data_.records.reserve(8);
    add("p.jpg", "A", 0.2);
    add("p.jpg", "B", 0.1);
    add("p.jpg", "B", 0.3).status = "failed";
    data_.records.back().stop = "failed";
    const std::string page = report_page(data_, analyze(data_), {});
    EXPECT_NE(page.find("ejecuciones con registro, 1 fallida."), std::string::npos);
    EXPECT_EQ(page.find("1 fallidas"), std::string::npos);
    EXPECT_EQ(page.find("0,05"), std::string::npos);
    EXPECT_NE(page.find("α = 0.05"), std::string::npos);
}

// Across pictures, the Friedman test, its critical-difference diagram and the pairs after
// it rank what each picture's settings are ranked on: the page and the diagram say what
// rank 1 is, the fastest where runs stop at the tolerance, the highest PSNR across
// references of different models, each picture's own measure where those differ.
TEST_F(RankingTest, RanksAcrossPicturesSayWhatRankOneIs) {
    struct Case {
        const char* name;
        CriterionKind a, b;  // how each picture is to be ranked
        const char* medians;
        const char* first;
    };
    const Case cases[] = {
        {"by error", CriterionKind::final_error, CriterionKind::final_error,
         "la mediana del error de la última iteración", "el menor error"},
        {"by running time", CriterionKind::running_time, CriterionKind::running_time,
         "la mediana de las evaluaciones hasta la tolerancia",
         "el más rápido, con menos evaluaciones hasta la tolerancia"},
        {"by PSNR", CriterionKind::psnr, CriterionKind::psnr,
         "la mediana del PSNR frente a la original", "el mayor PSNR"},
        {"one picture by running time, the other by error", CriterionKind::running_time,
         CriterionKind::final_error,
         "la mediana de lo que se compara en cada imagen (véase su nota en Estadística)",
         "el mejor por la medida de cada imagen"},
    };
    char pattern[] = "/tmp/ranking_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_ = {};
        data_.dir = pattern;
        replicates_.clear();
        data_.records.reserve(64);
        Parameters distorted;
        distorted.distortion_mode = 1;
        for (const auto& [picture, kind] : {std::pair{"a.jpg", c.a}, std::pair{"b.jpg", c.b}}) {
            for (int r = 0; r < 4; ++r) {
                if (kind == CriterionKind::running_time) {
                    stopped(picture, "A", 100 + r, 0.02);
                    stopped(picture, "B", 200 + r, 0.019);
                } else if (kind == CriterionKind::psnr) {
                    add(picture, "A", 0.2).psnr_original = 27 + r;
                    add(picture, "B", 0.1, distorted).psnr_original = 25 + r;
                } else {
                    add(picture, "A", 0.1 + r * 1e-3);
                    add(picture, "B", 0.2 + r * 1e-3);
                }
            }
        }
        const Analysis analysis = analyze(data_, {200, 1, 0.95});
        ASSERT_EQ(analysis.criteria[0].kind, c.a);
        ASSERT_EQ(analysis.criteria[1].kind, c.b);
        ASSERT_TRUE(analysis.friedman.has_value());
        // A is the best on both pictures, whatever they are ranked on.
        EXPECT_EQ(analysis.friedman->average_ranks, (std::vector<double>{1, 2}));
        EXPECT_EQ(analysis.friedman_pictures, (std::vector<int>{0, 1}));
        const RankedOn ranked_on = friedman_ranked_on(analysis);
        EXPECT_EQ(ranked_on.medians, c.medians);
        EXPECT_EQ(ranked_on.first, c.first);

        std::vector<std::string> errors;
        PageContent content;
        content.all_pictures = all_pictures_ecdf(analysis);
        content.plots = write_all_pictures_plots(data_, analysis, content.all_pictures, errors);
        EXPECT_EQ(errors, std::vector<std::string>{});
        const auto diagram =
            std::find_if(content.plots.begin(), content.plots.end(),
                         [](const Plot& plot) { return plot.name == "cd-diagram"; });
        ASSERT_NE(diagram, content.plots.end());
        EXPECT_NE(diagram->caption.find(std::string("(1 = ") + c.first + ")"), std::string::npos)
            << diagram->caption;
        const std::string script = read_text(std::string(pattern) + "/plots/cd-diagram.gp");
        EXPECT_NE(script.find(std::string("(1 = ") + c.first + ")"), std::string::npos);

        const std::string page = report_page(data_, analysis, content);
        EXPECT_NE(page.find(std::string("Sobre ") + c.medians +
                            " de cada ajuste en 2 imágenes (rango 1 " + c.first + ")"),
                  std::string::npos);
        // The pairs after Friedman are on the page, with the page's decimal point.
        EXPECT_NE(page.find("id=\"wilcoxon-aviso\""), std::string::npos);
        EXPECT_EQ(page.find("0,05"), std::string::npos);
        EXPECT_EQ(page.find("0,5"), std::string::npos);
    }
    std::filesystem::remove_all(pattern);
}

// The model of a reference as the page and baselines.csv name it: each real as short as
// reads back, a single-precision default as its float ("7.9", not 7.9000000953674316),
// and the exact texts when two models would read alike.
TEST_F(RankingTest, ModelsOfReferenceAreNamedReadably) {
    Parameters defaults;
    Parameters noisy;
    noisy.noise_variance = 100;
    noisy.noise_mean = -0.25;
    Parameters double_const;
    double_const.distortion_const = 7.9;  // as a study file's 7.9 reads
    Parameters third;
    third.distortion_const = 1.0 / 3;
    const std::string rest = " noise_mode=1 noise_variance=0.1 noise_mean=0";
    const struct {
        const Parameters& params;
        std::string label;
    } cases[] = {
        {defaults, "distortion_mode=0 distortion_const=7.9" + rest},
        {noisy,
         "distortion_mode=0 distortion_const=7.9 noise_mode=1 noise_variance=100 "
         "noise_mean=-0.25"},
        {double_const, "distortion_mode=0 distortion_const=7.9" + rest},
        {third, "distortion_mode=0 distortion_const=0.3333333333333333" + rest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reference_model_label(c.params), c.label);
    }
    EXPECT_EQ(reference_model(defaults),
              "distortion_mode=0 distortion_const=7.9000000953674316 noise_mode=1 "
              "noise_variance=0.10000000149011612 noise_mean=0");
    EXPECT_EQ(model_labels({defaults, noisy}),
              (std::vector<std::string>{cases[0].label, cases[1].label}));
    // 7.9f and 7.9 make different references and both read "7.9": the exact texts.
    EXPECT_EQ(model_labels({defaults, double_const}),
              (std::vector<std::string>{reference_model(defaults), reference_model(double_const)}));

    // A study of both defaults and noise_variance = 100: the page and baselines.csv.
    data_.records.reserve(8);
    add("p.jpg", "noise_variance=0.1", 0.2, defaults);
    add("p.jpg", "noise_variance=100", 0.3, noisy);
    const Analysis analysis = analyze(data_);
    EXPECT_EQ(analysis.model_labels, (std::vector<std::string>{cases[0].label, cases[1].label}));
    const std::string page = report_page(data_, analysis, {});
    EXPECT_EQ(page.find("7.9000000953674316"), std::string::npos);
    EXPECT_NE(page.find("Referencias de " + cases[1].label + "<"), std::string::npos);
}

}  // namespace
