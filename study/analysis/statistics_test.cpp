// Tests of the report's statistics against NumPy, SciPy and statsmodels
// (testdata/statistics_reference.py), and their edge cases.
#include "analysis/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testdata/python_reference.h"

namespace {

constexpr double kNaN = NAN;

using Sample = std::vector<double>;
using Blocks = std::vector<std::vector<double>>;

void expect_all_close(const std::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(close_to(expected[i], actual[i])) << "value " << i;
    }
}

const std::vector<Sample> kSummaryCases = {
    {3, 1, 4, 1, 5, 9, 2, 6},
    {2.5},
    {7, kNaN, 1, 3, kNaN},
    {1, 1, 1, 1},
    {0.12345678901, 0.12345678911, 0.12345678907, 0.12345678903, 0.12345678899},
    {1e6, -3.5, 0, 250.25, 17, 17, 8, -1e-3, 42, 3},
};

TEST(SummaryTest, MatchesNumPy) {
    std::string requests;
    for (const Sample& s : kSummaryCases) {
        requests += "summary" + exact(s) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kSummaryCases.size());
    for (std::size_t i = 0; i < kSummaryCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Summary s = summarize(kSummaryCases[i]);
        expect_all_close(expected[i], {static_cast<double>(s.n), s.median, s.q1, s.q3, s.mean, s.sd,
                                       s.min, s.max});
    }
}

TEST(SummaryTest, EmptySampleIsAllNotANumber) {
    const Summary s = summarize({kNaN});
    EXPECT_EQ(s.n, 0u);
    for (double v : {s.median, s.q1, s.q3, s.mean, s.sd, s.min, s.max}) {
        EXPECT_TRUE(std::isnan(v));
    }
}

struct RankSumCase {
    Sample x, y;
};

const std::vector<RankSumCase> kRankSumCases = {
    {{1.1, 2.2, 3.3, 4.4, 5.5}, {2.5, 3.5, 6.5, 7.5, 8.5, 9.5, 10.5}},
    {{1, 2, 2, 3, 3, 3, 4}, {2, 3, 3, 4, 4, 5, 5, 6}},
    {{4, 4, 4}, {4, 4}},  // all tied
    {{1}, {2}},
    {{1, 2, 3}, {1, 2, 3}},
    {{0.031, 0.029, 0.035, 0.030, 0.041, 0.029}, {0.052, 0.029, 0.047, 0.060}},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
     {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
      116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129}},  // far in the tail
};

TEST(RankSumTest, MatchesSciPy) {
    std::string requests;
    for (const RankSumCase& c : kRankSumCases) {
        requests += "ranksum" + exact(c.x) + " |" + exact(c.y) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kRankSumCases.size());
    for (std::size_t i = 0; i < kRankSumCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const RankSumTest test = rank_sum_test(kRankSumCases[i].x, kRankSumCases[i].y);
        expect_all_close(expected[i], {test.statistic, test.p_value});
    }
}

TEST(RankSumTest, LeavesOutNotANumbersAndEmptySamplesGiveOne) {
    const RankSumTest clean = rank_sum_test({1, 2, 3, 9}, {4, 5, 6});
    const RankSumTest with_nan = rank_sum_test({1, kNaN, 2, 3, 9}, {4, 5, kNaN, 6});
    EXPECT_EQ(with_nan.statistic, clean.statistic);
    EXPECT_EQ(with_nan.p_value, clean.p_value);
    EXPECT_EQ(rank_sum_test({}, {1, 2}).p_value, 1.0);
    EXPECT_EQ(rank_sum_test({1, 2}, {kNaN}).p_value, 1.0);
}

const std::vector<Sample> kHolmCases = {
    {0.01, 0.04, 0.03, 0.005}, {0.02, 0.02, 0.5}, {0.3, 0.6, 0.9}, {0.04},
    {0.01, 0.011, 0.04},  // the second would fall below the first without the running max
    {0, 1, 0.2, 1e-12, 0.05},
};

TEST(HolmTest, MatchesStatsmodels) {
    std::string requests;
    for (const Sample& p : kHolmCases) {
        requests += "holm" + exact(p) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kHolmCases.size());
    for (std::size_t i = 0; i < kHolmCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        expect_all_close(expected[i], holm_adjust(kHolmCases[i]));
    }
    EXPECT_TRUE(holm_adjust({}).empty());
}

TEST(HolmTest, NotANumberStaysAndDoesNotCount) {
    const std::vector<double> adjusted = holm_adjust({0.01, kNaN, 0.04});
    ASSERT_EQ(adjusted.size(), 3u);
    EXPECT_DOUBLE_EQ(adjusted[0], 0.02);
    EXPECT_TRUE(std::isnan(adjusted[1]));
    EXPECT_DOUBLE_EQ(adjusted[2], 0.04);
}

const std::vector<Blocks> kFriedmanCases = {
    {{1, 2, 3}, {2, 3, 1}, {1, 3, 2}, {1, 2, 3}},
    {{0.5, 0.7, 0.7, 0.9},
     {0.4, 0.4, 0.6, 0.8},
     {0.3, 0.5, 0.2, 0.9},
     {0.6, 0.6, 0.6, 0.7},
     {0.1, 0.3, 0.2, 0.4}},
    {{10, 20, 30}, {30, 10, 20}},
    {{1, 2, 3, 4, 5},
     {1.5, 2.5, 3.5, 4.5, 5.5},
     {0.1, 0.2, 0.3, 0.4, 0.5},
     {7, 8, 9, 10, 11},
     {2, 4, 6, 8, 10},
     {1e-3, 2e-3, 3e-3, 4e-3, 5e-3}},              // perfectly concordant
    {{2, 2, 2}, {1, 3, 2}, {3, 1, 2}, {1, 2, 3}},  // one block tied throughout
};

std::string friedman_request(const Blocks& blocks, const std::string& kind = "friedman") {
    std::string text = kind;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        text += (b > 0 ? " ;" : "") + exact(blocks[b]);
    }
    return text + "\n";
}

TEST(FriedmanTest, MatchesSciPy) {
    std::string requests;
    for (const Blocks& blocks : kFriedmanCases) {
        requests += friedman_request(blocks);
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kFriedmanCases.size());
    for (std::size_t i = 0; i < kFriedmanCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const FriedmanTest test = friedman_test(kFriedmanCases[i]);
        std::vector<double> actual = {test.statistic, test.chi_square_p};
        actual.insert(actual.end(), test.average_ranks.begin(), test.average_ranks.end());
        expect_all_close(expected[i], actual);
    }
}

TEST(FriedmanTest, ExactPValueMatchesEveryOrderOfTheRanksGoneThrough) {
    std::string requests;
    for (const Blocks& blocks : kFriedmanCases) {
        requests += friedman_request(blocks, "friedman_exact");
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kFriedmanCases.size());
    int compared = 0;
    for (std::size_t i = 0; i < kFriedmanCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const FriedmanTest test = friedman_test(kFriedmanCases[i]);
        EXPECT_TRUE(test.exact);
        if (std::isnan(expected[i][0])) {
            continue;  // too many orders for the reference to go through
        }
        expect_all_close(expected[i], {test.p_value, test.smallest_p});
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

TEST(FriedmanTest, TwoPicturesOfThreeSettingsCanNeverBeSignificant) {
    // Both pictures rank the settings alike: the statistic's largest value. By hand: of
    // the 6 x 6 equally likely orders, the 6 where the second repeats the first give it,
    // so p = 6 / 36 = 1/6; the chi-square approximation says exp(-4 / 2) = 0.135.
    const FriedmanTest test = friedman_test({{0.1, 0.2, 0.3}, {5, 6, 7}});
    EXPECT_DOUBLE_EQ(test.statistic, 4.0);
    EXPECT_TRUE(test.exact);
    EXPECT_NEAR(test.p_value, 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(test.smallest_p, 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(test.chi_square_p, std::exp(-2.0), 1e-15);
    EXPECT_EQ(test.blocks, 2);
}

TEST(FriedmanTest, TooManyOrdersFallBackToChiSquare) {
    // 9 settings: 9! orders of a block, beyond what is gone through.
    Blocks blocks;
    for (int b = 0; b < 4; ++b) {
        std::vector<double> block;
        for (int s = 0; s < 9; ++s) {
            block.push_back((s * (b + 2)) % 9);
        }
        blocks.push_back(block);
    }
    const FriedmanTest test = friedman_test(blocks);
    EXPECT_FALSE(test.exact);
    EXPECT_EQ(test.p_value, test.chi_square_p);
    EXPECT_TRUE(std::isnan(test.smallest_p));
}

TEST(FriedmanTest, EveryBlockTiedGivesZeroAndOne) {
    const FriedmanTest test = friedman_test({{5, 5, 5}, {1, 1, 1}});
    EXPECT_EQ(test.statistic, 0.0);
    EXPECT_EQ(test.p_value, 1.0);
    EXPECT_EQ(test.average_ranks, (std::vector<double>{2, 2, 2}));
}

TEST(FriedmanTest, BlocksWithNotANumberAreLeftOut) {
    const FriedmanTest clean = friedman_test({{1, 2, 3}, {2, 3, 1}, {1, 3, 2}});
    const FriedmanTest with_nan = friedman_test({{1, 2, 3}, {2, kNaN, 1}, {2, 3, 1}, {1, 3, 2}});
    EXPECT_EQ(with_nan.statistic, clean.statistic);
    EXPECT_EQ(with_nan.p_value, clean.p_value);
    EXPECT_EQ(with_nan.average_ranks, clean.average_ranks);
}

}  // namespace

namespace {

struct TwoSamples {
    Sample x, y;
};

const std::vector<TwoSamples> kEffectCases = {
    {{1.1, 2.2, 3.3, 4.4, 5.5}, {2.5, 3.5, 6.5, 7.5, 8.5, 9.5, 10.5}},
    {{1, 2, 2, 3, 3, 3, 4}, {2, 3, 3, 4, 4, 5, 5, 6}},
    {{4, 4, 4}, {4, 4}},
    {{9, 8, 7}, {1, 2}},
    {{0.024997, 0.024991, 0.024995, 0.024996}, {0.024991, 0.024993, 0.024990, 0.024994}},
};

TEST(EffectSizeTest, A12BesideTheRankSumTestMatchesCountingEveryPair) {
    std::string requests;
    for (const TwoSamples& c : kEffectCases) {
        requests += "a12" + exact(c.x) + " |" + exact(c.y) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kEffectCases.size());
    for (std::size_t i = 0; i < kEffectCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        expect_all_close(expected[i], {rank_sum_test(kEffectCases[i].x, kEffectCases[i].y).a12});
    }
    EXPECT_TRUE(std::isnan(rank_sum_test({}, {1, 2}).a12));
}

TEST(EffectSizeTest, MagnitudesFollowVarghaAndDelaney) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "despreciable"}, {0.555, "despreciable"}, {0.44, "pequeño"},
        {0.63, "pequeño"},     {0.36, "mediano"},       {0.70, "mediano"},
        {0.71, "grande"},      {0.0, "grande"},         {kNaN, ""}};
    for (const auto& [a12, words] : cases) {
        EXPECT_EQ(a12_magnitude(a12), words) << a12;
    }
}

const std::vector<TwoSamples> kSignedRankCases = {
    {{1, 2, 3, 4, 5, 6}, {1.5, 1, 5, 2, 3, 9}},  // tied differences: the approximation
    {{0.31, 0.29, 0.35, 0.30, 0.41, 0.29, 0.5}, {0.32, 0.27, 0.47, 0.33, 0.40, 0.30, 0.61}},
    {{1, 2, 3}, {1, 2, 3.5}},                                 // two equal pairs left out
    {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.2, 0.3, 0.4, 0.5, 0.65}},  // one sign throughout
    {{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3,
      2, 7, 9, 5, 0, 2, 8, 8, 4, 1, 9, 7, 1, 6, 9, 3, 9, 9, 3, 7, 5, 1, 0, 5, 8, 2, 0},
     {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3, 6, 0, 2, 8, 7, 4, 7, 1,
      3, 5, 2, 6, 6, 2, 4, 9, 7, 7, 5, 7, 2, 4, 7, 0, 9, 3, 6, 9, 9, 9, 5, 9, 5, 7, 4}},
};

TEST(SignedRankTest, MatchesSciPy) {
    std::string requests;
    for (const TwoSamples& c : kSignedRankCases) {
        requests += "signedrank" + exact(c.x) + " |" + exact(c.y) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), kSignedRankCases.size());
    for (std::size_t i = 0; i < kSignedRankCases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const SignedRankTest test = signed_rank_test(kSignedRankCases[i].x, kSignedRankCases[i].y);
        expect_all_close(expected[i], {test.statistic, test.p_value, test.exact ? 1.0 : 0.0});
    }
    // By hand: five differences of one sign, 2 of the 2^5 sign patterns as extreme.
    EXPECT_NEAR(signed_rank_test({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}).p_value, 2.0 / 32, 1e-15);
    EXPECT_EQ(signed_rank_test({1, kNaN}, {1, 2}).p_value, 1.0);
}

// Demšar (2006), table 5(a): q_alpha of the Nemenyi test at alpha = 0.05, k = 2..10. The
// table divides studentized range points rounded to three decimals by sqrt(2) and rounds
// again (k = 7: 4.170 / sqrt(2) = 2.949, where the point itself gives 2.9483): it is
// good to 0.0005 / sqrt(2) + 0.0005.
const double kNemenyiTable[] = {1.960, 2.343, 2.569, 2.728, 2.850, 2.949, 3.031, 3.102, 3.164};

TEST(NemenyiTest, CriticalValuesMatchThePublishedTable) {
    for (int k = 2; k <= 10; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        const double q = studentized_range_quantile(0.95, k) / std::sqrt(2.0);
        EXPECT_NEAR(q, kNemenyiTable[k - 2], 0.0005 / std::sqrt(2.0) + 0.0005);
        std::vector<std::vector<double>> blocks(12, std::vector<double>(k));
        for (int b = 0; b < 12; ++b) {
            for (int s = 0; s < k; ++s) {
                blocks[b][s] = (s * (b + 1)) % k + 0.1 * b;
            }
        }
        const PostHocTests tests = post_hoc_tests(blocks);
        EXPECT_NEAR(tests.q_alpha, q, 1e-12);
        EXPECT_NEAR(tests.critical_difference, q * std::sqrt(k * (k + 1) / (6.0 * 12)), 1e-12);
    }
}

TEST(NemenyiTest, StudentizedRangeMatchesSciPy) {
    const std::vector<double> qs = {0.05, 0.5, 1.3, 2.77, 3.314, 4.5, 6.2};
    std::string requests;
    for (int k : {2, 3, 5, 10, 20}) {
        requests += "studentized " + std::to_string(k) + exact(qs) + "\n";
    }
    const auto expected = ask_python("statistics_reference.py", requests);
    ASSERT_EQ(expected.size(), 5u);
    int line = 0;
    for (int k : {2, 3, 5, 10, 20}) {
        SCOPED_TRACE("k = " + std::to_string(k));
        ASSERT_EQ(expected[line].size(), qs.size());
        for (std::size_t i = 0; i < qs.size(); ++i) {
            // SciPy integrates to about 1e-8 (its own tolerance), far finer than any
            // p-value needs.
            EXPECT_NEAR(studentized_range_cdf(qs[i], k), expected[line][i], 1e-7) << qs[i];
        }
        ++line;
    }
}

TEST(PostHocTest, AllPairsFromTheBlocksRanksAndSignedRankTests) {
    // Six pictures, three settings: the first always best, the other two alternating;
    // the first two differ by a different amount on every picture.
    const Blocks blocks = {{1, 2.0, 3}, {1, 3.1, 2}, {1, 2.2, 3},
                           {1, 3.3, 2}, {1, 2.4, 3}, {1, 3.5, 2}};
    const PostHocTests tests = post_hoc_tests(blocks);
    EXPECT_EQ(tests.blocks, 6);
    EXPECT_EQ(tests.average_ranks, (std::vector<double>{1, 2.5, 2.5}));
    ASSERT_EQ(tests.pairs.size(), 3u);
    EXPECT_EQ(tests.pairs[0].first, 0);
    EXPECT_EQ(tests.pairs[0].second, 1);
    EXPECT_EQ(tests.pairs[2].first, 1);
    EXPECT_DOUBLE_EQ(tests.pairs[0].rank_difference, -1.5);
    // |R_i - R_j| / sqrt(k (k + 1) / (6 N)) = 1.5 / sqrt(1/3), times sqrt(2), in the tail.
    EXPECT_NEAR(tests.pairs[0].nemenyi_p,
                1 - studentized_range_cdf(1.5 / std::sqrt(1.0 / 3) * std::sqrt(2.0), 3), 1e-15);
    EXPECT_EQ(tests.pairs[2].nemenyi_p, 1.0);
    // First against second: six differences of one sign, exact p = 2 / 64, three pairs.
    EXPECT_NEAR(tests.pairs[0].wilcoxon.p_value, 2.0 / 64, 1e-15);
    // Holm: the first and third settings' p (every difference one sign, tied: the normal
    // approximation) is the smallest, times 3; this one times 2, never below it.
    EXPECT_LT(tests.pairs[1].wilcoxon.p_value, 2.0 / 64);
    EXPECT_NEAR(tests.pairs[0].wilcoxon_holm,
                std::max(3 * tests.pairs[1].wilcoxon.p_value, 2 * 2.0 / 64), 1e-15);
    EXPECT_NEAR(tests.smallest_wilcoxon_p, 2.0 / 64, 1e-15);
    // CD = 2.343 sqrt(12 / 36) = 1.353 < 2; below 2 from N > 2.343^2 / 2 = 2.74 on.
    EXPECT_TRUE(tests.informative);
    EXPECT_NEAR(tests.critical_difference, 1.353, 0.001);
    EXPECT_EQ(tests.blocks_needed, 3);
}

TEST(PostHocTest, TooFewPicturesCanNeverShowADifference) {
    // Two pictures of four settings: CD = 2.569 sqrt(20 / 12) = 3.32 > 3.
    const PostHocTests tests = post_hoc_tests({{1, 2, 3, 4}, {1, 2, 3, 4}});
    EXPECT_FALSE(tests.informative);
    EXPECT_GT(tests.critical_difference, 3.0);
    EXPECT_EQ(tests.blocks_needed, 3);  // CD < 3 once N > 2.569^2 * 20 / 54 = 2.44
    EXPECT_NEAR(tests.smallest_wilcoxon_p, 0.5, 1e-15);
}

}  // namespace
