// The bootstrap intervals against scipy.stats.bootstrap (testdata/statistics_reference.py).
// The two draw different resamples, so they agree only to within the resampling's own
// scatter: the samples are large, which makes that scatter small beside the interval.
#include "analysis/bootstrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "testdata/python_reference.h"

namespace {

constexpr int kResamples = 10000;

// Both ends within `share` of the interval's width of SciPy's.
void expect_near_interval(const Interval& actual, const std::vector<double>& expected,
                          double share) {
    ASSERT_EQ(expected.size(), 2u);
    const double width = expected[1] - expected[0];
    ASSERT_GT(width, 0);
    EXPECT_NEAR(actual.low, expected[0], share * width);
    EXPECT_NEAR(actual.high, expected[1], share * width);
}

TEST(BootstrapTest, MedianIntervalAgreesWithSciPy) {
    std::mt19937_64 generator(26);
    std::lognormal_distribution<double> errors(std::log(0.025), 0.3);  // skewed, as errors are
    std::vector<double> sample(401);
    for (double& v : sample) {
        v = errors(generator);
    }
    const auto expected =
        ask_python("statistics_reference.py",
                   "bootstrap_median " + std::to_string(kResamples) + exact(sample) + "\n");
    ASSERT_EQ(expected.size(), 1u);
    const Interval interval = bootstrap_median(sample, {kResamples, 7, 0.95}, {1, 2});
    expect_near_interval(interval, expected[0], 0.05);
}

TEST(BootstrapTest, ErtIntervalAgreesWithSciPy) {
    // 300 runs of pop_size 10 and 500 iterations; three in four reach the target, at an
    // iteration spread over the run.
    std::mt19937_64 generator(62);
    std::uniform_int_distribution<int> iteration(2, 500);
    std::bernoulli_distribution reaches(0.75);
    std::vector<Trajectory> trajectories;
    std::string request = "bootstrap_ert " + std::to_string(kResamples) + " 10";
    for (int r = 0; r < 300; ++r) {
        if (reaches(generator)) {
            const int hit = iteration(generator);
            trajectories.push_back({{1, 0.9}, {static_cast<std::uint32_t>(hit), 0.04}});
            request += " " + std::to_string(hit) + " 5000";
        } else {
            trajectories.push_back({{1, 0.9}, {400, 0.2}});
            request += " -1 5000";
        }
    }
    std::vector<RunCost> runs;
    for (const Trajectory& t : trajectories) {
        runs.push_back({&t, 10, 5000});
    }
    const auto expected = ask_python("statistics_reference.py", request + "\n");
    ASSERT_EQ(expected.size(), 1u);
    const Interval interval = bootstrap_ert(runs, 0.05, {kResamples, 7, 0.95}, {3});
    expect_near_interval(interval, expected[0], 0.05);
    // The ERT itself lies inside.
    const TargetResult ert = fixed_target(runs, {0.05}).front();
    EXPECT_LT(interval.low, ert.ert);
    EXPECT_GT(interval.high, ert.ert);
}

TEST(BootstrapTest, SeededAndEdgeCases) {
    const std::vector<double> sample = {0.3, 0.1, 0.4, 0.1, 0.5, 0.9, 0.2, 0.6};
    const BootstrapOptions options{2000, 11, 0.95};
    const Interval first = bootstrap_median(sample, options, {4, 5});
    const Interval again = bootstrap_median(sample, options, {4, 5});
    EXPECT_EQ(first.low, again.low);
    EXPECT_EQ(first.high, again.high);
    // Another seed or stream, other draws; each index drawn about equally often.
    auto draws = [](std::uint64_t seed, const std::vector<std::uint32_t>& stream) {
        ResampleDraws generator(seed, stream);
        std::vector<std::size_t> indices, all;
        for (int r = 0; r < 10000; ++r) {
            generator.draw(7, indices);
            all.insert(all.end(), indices.begin(), indices.end());
        }
        return all;
    };
    const std::vector<std::size_t> base = draws(11, {4, 5});
    EXPECT_EQ(draws(11, {4, 5}), base);
    EXPECT_NE(draws(12, {4, 5}), base);
    EXPECT_NE(draws(11, {5, 4}), base);
    std::vector<int> counts(7, 0);
    for (std::size_t i : base) {
        ++counts.at(i);
    }
    for (int c : counts) {
        EXPECT_NEAR(c, 10000, 400);  // 4 standard deviations
    }
    EXPECT_LE(first.low, 0.35);
    EXPECT_GE(first.high, 0.35);

    // One value, or all alike: nothing to resample but that value.
    const Interval one = bootstrap_median({0.25, NAN}, options, {1});
    EXPECT_EQ(one.low, 0.25);
    EXPECT_EQ(one.high, 0.25);
    // No value, or no resamples: no interval.
    EXPECT_TRUE(std::isnan(bootstrap_median({}, options, {1}).low));
    EXPECT_TRUE(std::isnan(bootstrap_median(sample, {0, 11, 0.95}, {1}).high));

    // An ERT whose resamples sometimes hold no run that reached the target: an infinite
    // upper end; none reached: infinite at both ends.
    const Trajectory hit = {{1, 0.5}, {20, 0.01}}, miss = {{1, 0.5}};
    const std::vector<RunCost> one_of_four = {
        {&hit, 10, 1000}, {&miss, 10, 1000}, {&miss, 10, 1000}, {&miss, 10, 1000}};
    const Interval rare = bootstrap_ert(one_of_four, 0.05, options, {2});
    // Four hits of 200 evaluations (1/256) or three and a miss, (3 x 200 + 1000) / 3
    // (3/64): the lower end between them.
    EXPECT_GE(rare.low, 200.0);
    EXPECT_LE(rare.low, 1600.0 / 3);
    EXPECT_TRUE(std::isinf(rare.high));
    const Interval never = bootstrap_ert({{&miss, 10, 1000}}, 0.05, options, {2});
    EXPECT_TRUE(std::isinf(never.low) && std::isinf(never.high));
}

}  // namespace
