// Tests of the fixed-target view: hitting times, expected running time, default targets
// and the distribution of running times, on runs worked out by hand.
#include "analysis/fixed_target.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Three runs of 10 candidates an iteration: A reaches 0.2 at iteration 10 and 0.05 at
// 100 (of 100), B reaches 0.1 at 50 (of 100), C stays at 0.9 (50 iterations).
struct ThreeRuns {
    Trajectory a = {{1, 0.5}, {10, 0.2}, {100, 0.05}};
    Trajectory b = {{1, 0.4}, {50, 0.1}};
    Trajectory c = {{1, 0.9}};
    std::vector<RunCost> runs = {{&a, 10, 1000}, {&b, 10, 1000}, {&c, 10, 500}};
};

TEST(FixedTargetTest, ExpectedRunningTimeCountsEveryRunAndDividesBySuccesses) {
    const ThreeRuns three;
    struct Case {
        double target;
        int reached;
        double ert, median;
    };
    const Case cases[] = {
        {0.2, 2, (100 + 500 + 500) / 2.0, 300},      // A at 100, B at 500, C all its 500
        {0.1, 2, (1000 + 500 + 500) / 2.0, 750},     // A first at or below 0.1 at 1000
        {0.05, 1, (1000 + 1000 + 500) / 1.0, 1000},  // a target exactly met counts
        {0.01, 0, INFINITY, NAN},
    };
    std::vector<double> targets;
    for (const Case& c : cases) {
        targets.push_back(c.target);
    }
    const std::vector<TargetResult> results = fixed_target(three.runs, targets);
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE("target " + std::to_string(cases[i].target));
        EXPECT_EQ(results[i].target, cases[i].target);
        EXPECT_EQ(results[i].runs, 3);
        EXPECT_EQ(results[i].reached, cases[i].reached);
        EXPECT_EQ(results[i].ert, cases[i].ert);
        if (std::isnan(cases[i].median)) {
            EXPECT_TRUE(std::isnan(results[i].median_evaluations));
        } else {
            EXPECT_EQ(results[i].median_evaluations, cases[i].median);
        }
    }
    EXPECT_FALSE(hitting_evaluations({nullptr, 10, 5}, 1.0));
}

TEST(FixedTargetTest, EcdfAggregatesEveryRunAndTarget) {
    const ThreeRuns three;
    // Nine pairs; reached: A 0.2 at 100, B 0.2 and 0.1 at 500, A 0.1 and 0.05 at 1000.
    const std::vector<EcdfPoint> ecdf = running_time_ecdf(three.runs, {0.2, 0.1, 0.05});
    const std::vector<std::pair<double, double>> expected = {
        {100, 0}, {100, 1.0 / 9}, {500, 3.0 / 9}, {1000, 5.0 / 9}};
    ASSERT_EQ(ecdf.size(), expected.size());
    for (std::size_t i = 0; i < ecdf.size(); ++i) {
        EXPECT_EQ(ecdf[i].evaluations, expected[i].first) << i;
        EXPECT_DOUBLE_EQ(ecdf[i].share, expected[i].second) << i;
    }
    // A longer run that reaches nothing stretches the curve flat to its end.
    Trajectory never = {{1, 1.0}};
    std::vector<RunCost> runs = three.runs;
    runs.push_back({&never, 10, 4000});
    const std::vector<EcdfPoint> longer = running_time_ecdf(runs, {0.2});
    ASSERT_FALSE(longer.empty());
    EXPECT_EQ(longer.back().evaluations, 4000);
    EXPECT_DOUBLE_EQ(longer.back().share, 2.0 / 4);
    EXPECT_TRUE(running_time_ecdf({}, {0.1}).empty());
}

TEST(FixedTargetTest, DefaultTargetsAreLogSpacedFromWorstToBest) {
    struct Case {
        std::vector<double> errors;
        std::vector<double> targets;
    };
    const Case cases[] = {
        {{0.1, 0.001, NAN, 0.01}, {0.1, 0.01, 0.001}},
        {{0, 0.5, 0.05}, {0.5, 0.05, 0}},  // 0 cannot be on a log scale: added at the end
        {{0.2, 0.2}, {0.2}},
        {{NAN}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> targets = default_targets(c.errors, 3);
        ASSERT_EQ(targets.size(), c.targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_NEAR(targets[i], c.targets[i], 1e-15) << i;
        }
    }
    EXPECT_EQ(default_targets({1e-2, 1e-6}).size(), 10u);
}

}  // namespace
