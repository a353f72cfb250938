// The axes of the report's plots: every one has at least three labelled ticks, however
// narrow the data's range, as gnuplot itself draws them.
#include "reporting/plots.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/number_text.h"
#include "running/process.h"

namespace {

struct AxisCase {
    double low, high;
    bool count;
    bool log;                         // a log axis is expected
    std::vector<std::string> labels;  // some of the labels the script lists
    // Labels gnuplot prints where the script lists none (its own at the powers of ten).
    std::vector<std::string> own_labels = {};
};

const std::vector<AxisCase> kAxisCases = {
    // Final errors of runs stopped at a tolerance of 0.025.
    {0.024991, 0.024997, false, false, {"0.024991", "0.024994", "0.024997"}},
    {0.0021, 0.0034, false, false, {"0.0022", "0.003", "0.0034"}},
    {0.5, 0.55, false, false, {"0.5", "0.52", "0.54"}},
    {1.0000001, 1.0000004, false, false, {"1.0000002", "1.0000003"}},
    {0.025, 0.025, false, false, {"0.02", "0.03", "0.04"}},  // one value
    {4070, 5633, true, false, {"4.2k", "5k", "5.6k"}},       // evaluations
    {2400000, 2400090, true, false, {"2.40002M", "2.40008M"}},
    {0.002, 0.03, false, true, {"0.002", "0.005", "0.01", "0.02"}},
    {0.01, 0.5, false, true, {"0.01", "0.02", "0.05", "0.1", "0.2", "0.5"}},
    {600, 18000, true, true, {"1k", "2k", "5k", "10k"}},
    {60, 18000, true, true, {}, {"100", "1000", "10000"}},
    {60, 6000000, true, true, {}, {"100", "10000", "1e+06"}},
};

// The labels a "set Xtics (...)" line gives, in order.
std::vector<std::string> listed_labels(const std::string& script) {
    std::vector<std::string> labels;
    const std::size_t list = script.find("tics (");
    if (list == std::string::npos) {
        return labels;
    }
    const std::size_t end = script.find(")\n", list);
    for (std::size_t at = script.find('"', list); at != std::string::npos && at < end;) {
        const std::size_t close = script.find('"', at + 1);
        labels.push_back(script.substr(at + 1, close - at - 1));
        at = script.find('"', close + 1);
    }
    return labels;
}

TEST(LogRangeTest, EveryAxisHasThreeLabelledTicksOrIsLinearUnderADecade) {
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        const std::string script = log_range("x", c.low, c.high, c.count);
        EXPECT_EQ(script.find("set logscale x") != std::string::npos, c.log) << script;
        const std::vector<std::string> labels = listed_labels(script);
        const std::set<std::string> distinct(labels.begin(), labels.end());
        EXPECT_EQ(distinct.size(), labels.size()) << script;  // no two ticks read alike
        if (c.labels.empty()) {
            EXPECT_TRUE(labels.empty()) << script;
        } else {
            EXPECT_GE(labels.size(), 3u) << script;
        }
        for (const std::string& label : c.labels) {
            EXPECT_TRUE(distinct.count(label)) << label << " missing in\n" << script;
        }
    }
    // Values a double can barely tell apart: an axis all the same, and no endless ticks.
    EXPECT_NE(log_range("y", 1, std::nextafter(1.0, 2.0)).find("set ytics ("), std::string::npos);
    EXPECT_EQ(log_range("y", 0, 1), "");
    EXPECT_EQ(log_range("y", 0.1, INFINITY), "");
}

// gnuplot draws the axes with their labels: each expected label is in the text a dumb
// terminal prints.
TEST(LogRangeTest, GnuplotPrintsTheLabelsOfNarrowAxes) {
    char pattern[] = "/tmp/plots_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (std::size_t i = 0; i < kAxisCases.size(); ++i) {
        const AxisCase& c = kAxisCases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        std::ofstream(dir + "/axis.gp") << "set terminal dumb size 160,20\nset output 'axis.txt'\n"
                                        << log_range("x", c.low, c.high, c.count)
                                        << "unset ytics\nplot '-' with lines notitle\n"
                                        << exact_text(c.low) << " 1\n"
                                        << exact_text(c.high) << " 2\ne\n";
        const ProgramRun run = run_program("gnuplot", {"axis.gp"}, dir);
        ASSERT_TRUE(run.started) << "gnuplot: " << run.output;
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        std::ifstream in(dir + "/axis.txt");
        std::stringstream drawn;
        drawn << in.rdbuf();
        for (const std::string& label : c.labels.empty() ? c.own_labels : c.labels) {
            EXPECT_NE(drawn.str().find(label), std::string::npos) << label << "\n" << drawn.str();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
