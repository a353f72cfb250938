// The report over all pictures at once: the running times over every picture and target
// with their area, the pairs after Friedman with the critical-difference diagram, and
// the intervals and effect sizes in the tables.
#include "analysis/all_pictures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "analysis/analysis.h"
#include "text/csv.h"
#include "image/image_file.h"
#include "reporting/plots.h"
#include "running/process.h"
#include "reporting/report_page.h"
#include "reporting/report_tables.h"

namespace {

// A study in memory: runs added by picture, setting, trajectory and final error.
class AllPicturesTest : public ::testing::Test {
  protected:
    void SetUp() override { data_.records.reserve(64); }

    void add(const std::string& picture, const std::string& setting, const Trajectory& trajectory,
             std::uint64_t evaluations) {
        PlannedRun run;
        run.picture = picture;
        run.picture_path = "/nonexistent/" + picture;
        run.setting = setting;
        run.params.pop_size = 10;
        run.replicate = ++replicates_[picture + "|" + setting];
        run.seed = 500 + static_cast<std::uint32_t>(data_.plan.size());
        run.id = "run" + std::to_string(data_.plan.size());
        data_.plan.push_back(run);
        StudyRecord record;
        record.run = run;
        record.status = "ok";
        record.stop = "limit";
        record.evaluations = evaluations;
        record.iterations = static_cast<std::uint32_t>(evaluations / 10);
        record.best_error = record.best_error_ever = trajectory.back().second;
        record.psnr_original = 30 - 10 * record.best_error;
        record.version = "0.1";
        data_.records.push_back(record);
        data_.trajectories[run.id] = trajectory;
    }

    // Three runs per setting and picture whose errors rank the settings as `order` says
    // (0 the lowest), the same trajectory shape for all.
    void add_ranked(const std::string& picture, const std::vector<int>& order) {
        for (std::size_t s = 0; s < order.size(); ++s) {
            for (int r = 0; r < 3; ++r) {
                const double error = 0.01 * (1 + order[s]) + 0.001 * r;
                add(picture, "s" + std::to_string(s + 1), {{1, 0.5}, {100, error}}, 1000);
            }
        }
    }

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

TEST_F(AllPicturesTest, RunningTimesOverEveryPictureAndTargetWithTheirArea) {
    data_.targets = {0.5, 0.1};
    // pop_size 10. Setting A reaches 0.5 after 100 evaluations and 0.1 after 1000 on the
    // first picture, 0.5 at once (10) on the second and never 0.1; setting B reaches 0.5
    // after 10000 on the first and both (10, 100) on the second.
    add("uno.png", "A", {{1, 0.6}, {10, 0.4}, {100, 0.05}}, 1000);
    add("uno.png", "B", {{1, 0.9}, {1000, 0.45}}, 10000);
    add("dos.png", "A", {{1, 0.3}, {1000, 0.2}}, 10000);
    add("dos.png", "B", {{1, 0.3}, {10, 0.05}}, 10000);
    const Analysis analysis = analyze(data_, {0, 1, 0.95});
    const AllPicturesEcdf ecdf = all_pictures_ecdf(analysis);
    // Over log evaluations from 10 (the first iteration) to 10000, three decades: a hit
    // at 10 counts 1, at 100 2/3, at 1000 1/3, at 10000 0; four pairs each.
    EXPECT_EQ(ecdf.from, 10.0);
    EXPECT_EQ(ecdf.to, 10000.0);
    ASSERT_EQ(ecdf.settings.size(), 2u);
    EXPECT_EQ(ecdf.settings[0].pairs, 4);
    EXPECT_EQ(ecdf.settings[0].reached, 3);
    EXPECT_EQ(ecdf.settings[0].pictures, 2);
    EXPECT_NEAR(ecdf.settings[0].area, (2.0 / 3 + 1.0 / 3 + 1) / 4, 1e-15);
    EXPECT_NEAR(ecdf.settings[1].area, (0 + 1 + 2.0 / 3) / 4, 1e-15);
    const std::vector<EcdfPoint>& a = ecdf.settings[0].points;
    const std::vector<std::pair<double, double>> expected = {
        {10, 0}, {10, 0.25}, {100, 0.5}, {1000, 0.75}, {10000, 0.75}};
    ASSERT_EQ(a.size(), expected.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].evaluations, expected[i].first) << i;
        EXPECT_EQ(a[i].share, expected[i].second) << i;
    }
    const auto areas = rows_of(ecdf_area_csv(analysis, ecdf));
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].at("setting"), "A");
    EXPECT_EQ(areas[0].at("area"), "0.5");
    EXPECT_EQ(areas[1].at("reached"), "3");
    EXPECT_EQ(areas[1].at("from_evaluations"), "10");
    EXPECT_EQ(rows_of(ecdf_all_csv(analysis, ecdf)).size(), 5u + 4u);
    // The page gives both areas, the larger in bold.
    const std::string page = report_page(data_, analysis, {{}, {}, {}, "", {}, ecdf});
    EXPECT_NE(page.find("<tr class=\"best\"><td>A</td><td>2</td><td>3 de 4</td><td>0.5000</td>"),
              std::string::npos)
        << page;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The picture gnuplot drew has nothing at its edges (3 pixels all background).
void expect_nothing_cut(const std::string& png_path) {
    const ReadResult drawn = read_image_file(png_path);
    ASSERT_EQ(drawn.status, ReadStatus::ok) << png_path;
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
    EXPECT_EQ(inked, 0) << png_path << ": pixels drawn at the edge";
}

TEST_F(AllPicturesTest, PairsAfterFriedmanAndTheirDiagramSayWhenPicturesAreTooFew) {
    char pattern[] = "/tmp/all_pictures_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_.dir = pattern;
    add_ranked("uno.png", {0, 1, 2});
    add_ranked("dos.png", {0, 2, 1});
    for (int pictures : {2, 3}) {
        SCOPED_TRACE(std::to_string(pictures) + " pictures");
        if (pictures == 3) {
            add_ranked("tres.png", {0, 1, 2});
        }
        const Analysis analysis = analyze(data_, {2000, 1, 0.95});
        ASSERT_TRUE(analysis.post_hoc.has_value());
        const PostHocTests& tests = *analysis.post_hoc;
        // k = 3: CD = 2.343 sqrt(2 / N), 2.343 with 2 pictures (more than the 2 ranks
        // can differ), 1.913 with 3.
        EXPECT_NEAR(tests.critical_difference, 2.3437 * std::sqrt(2.0 / pictures), 1e-3);
        EXPECT_EQ(tests.informative, pictures == 3);
        const auto pairs = rows_of(post_hoc_csv(analysis));
        ASSERT_EQ(pairs.size(), 3u);
        EXPECT_EQ(pairs[0].at("setting"), "s1");
        EXPECT_EQ(pairs[0].at("other_setting"), "s2");
        EXPECT_EQ(pairs[0].at("pictures"), std::to_string(pictures));
        // s1 against s2: differences of 0.01 and 0.02 (exact), then 0.01 again (tied).
        EXPECT_EQ(pairs[0].at("wilcoxon_method"), pictures == 2 ? "exact" : "normal");

        std::vector<std::string> errors;
        const AllPicturesEcdf ecdf = all_pictures_ecdf(analysis);
        std::vector<Plot> plots = write_all_pictures_plots(data_, analysis, ecdf, errors);
        EXPECT_EQ(errors, std::vector<std::string>{});
        ASSERT_EQ(plots.size(), 2u);
        EXPECT_EQ(plots[0].name, "ecdf-rt-all");
        EXPECT_EQ(plots[1].name, "cd-diagram");
        EXPECT_EQ(plots[1].picture, -1);
        EXPECT_EQ(plots[1].caption.find("no distingue") != std::string::npos, pictures == 2);
        EXPECT_EQ(draw_plots(data_.dir, "gnuplot", plots, errors), "");
        EXPECT_EQ(errors, std::vector<std::string>{});
        for (const Plot& plot : plots) {
            EXPECT_TRUE(plot.drawn) << plot.name;
            expect_nothing_cut(data_.dir + "/plots/" + plot.name + ".png");
        }
        const std::string script = read_text(data_.dir + "/plots/cd-diagram.gp");
        // s1 is first on every picture: its label on the left with its average rank.
        EXPECT_NE(script.find("set label \"s1 (1.00)\" at graph 0"), std::string::npos) << script;

        PageContent content;
        content.plots = plots;
        content.all_pictures = ecdf;
        const std::string page = report_page(data_, analysis, content);
        EXPECT_EQ(page.find("id=\"cd-aviso\"") != std::string::npos, pictures == 2);
        EXPECT_NE(page.find("id=\"wilcoxon-aviso\""), std::string::npos);  // fewer than 6
        EXPECT_NE(page.find("<h3>Todas las imágenes</h3>"), std::string::npos);
        EXPECT_NE(page.find("src=\"plots/cd-diagram.png\""), std::string::npos);
    }
    std::filesystem::remove_all(data_.dir);
}

TEST_F(AllPicturesTest, TablesHoldIntervalsAndEffectSizes) {
    add_ranked("uno.png", {0, 1});
    for (int resamples : {1000, 0}) {
        SCOPED_TRACE(std::to_string(resamples) + " resamples");
        const Analysis analysis = analyze(data_, {resamples, 3, 0.95});
        const auto summary = rows_of(summary_csv(analysis));
        ASSERT_EQ(summary.size(), 2u);
        // Three runs of 0.01, 0.011, 0.012: every resampled median one of them.
        EXPECT_EQ(summary[0].at("error_median"), "0.011");
        EXPECT_EQ(summary[0].at("error_median_ci_low"), resamples > 0 ? "0.01" : "");
        EXPECT_EQ(summary[0].at("error_median_ci_high"), resamples > 0 ? "0.012" : "");
        EXPECT_EQ(summary[0].at("psnr_median_ci_high"), resamples > 0 ? "29.9" : "");
        const auto statistics = rows_of(statistics_csv(analysis));
        ASSERT_EQ(statistics.size(), 1u);
        EXPECT_EQ(statistics[0].at("a12"), "1");  // every run of s2 worse than every one of s1
        const auto targets = rows_of(fixed_target_csv(analysis));
        ASSERT_FALSE(targets.empty());
        // Every run reaches the first (the worst) target: no resample is without a hit.
        EXPECT_EQ(targets[0].at("ert_ci_low").empty(), resamples == 0);
        EXPECT_NE(targets[0].at("ert_ci_high"), "inf");
    }
}

}  // namespace
