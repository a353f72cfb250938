// The parameter table against the command line it describes: every row reaches its
// field, texts read back as the same values, and the ranges hold at both ends.
#include "parameters/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(ParameterTableTest, RowsAreTheCommandLineInOrderWithNamesOnce) {
    std::set<std::string> names;
    int position = 1;
    for (const ParameterInfo& info : parameter_table()) {
        EXPECT_EQ(info.position, position++) << info.name;
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_NE(std::string(info.label), "") << info.name;
        EXPECT_EQ(&parameter_at(info.position), &info);
        EXPECT_EQ(find_parameter(info.name), &info);
    }
    EXPECT_EQ(position, kEngineArguments + 1);
    EXPECT_EQ(numeric_parameters().size(), parameter_table().size() - 1);
    EXPECT_EQ(find_parameter("p_cross"), nullptr);
}

TEST(ParameterTableTest, EveryDefaultIsInItsRangeAndIsTheConfigsDefault) {
    const Config defaults;
    for (const ParameterInfo& info : numeric_parameters()) {
        EXPECT_EQ(info.get(defaults), info.default_value) << info.name;
        EXPECT_TRUE(parameter_accepts(info, info.default_value)) << info.name;
    }
}

// A choice the window offers as a list holds every value of a range of a few values, so
// that a value a study or the engine's console takes is never shown as another one; the
// first text of its field is one of its items.
TEST(ParameterTableTest, AListOffersEveryValueOfASmallRange) {
    for (const ParameterInfo& info : parameter_table()) {
        if (info.choices == 0) {
            continue;
        }
        EXPECT_EQ(info.type, ParameterType::integer) << info.name;
        EXPECT_GE(info.choices, 2) << info.name;
        EXPECT_LE(info.min, 0) << info.name;
        if (info.min == 0 && info.max < 16) {
            EXPECT_GE(info.choices, info.max + 1) << info.name;
        }
        const int first = std::stoi(info.field_text);
        EXPECT_TRUE(first >= 0 && first < info.choices) << info.name;
    }
}

// Each numeric position gets a value of its own; the command line written from the
// table and read back by the engine gives every field its value.
TEST(ParameterTableTest, ArgumentTextsReadBackAsTheSameConfig) {
    Config cfg;
    cfg.image_file = "una imagen.png";
    double value = 1;
    for (const ParameterInfo& info : numeric_parameters()) {
        set_parameter_value(cfg, info, info.type == ParameterType::real ? value / 7 : value);
        value += 1;
    }
    const std::vector<std::string> texts = engine_argument_texts(cfg);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kEngineArguments));
    std::vector<const char*> argv = {"tarnix"};
    for (const std::string& text : texts) {
        argv.push_back(text.c_str());
    }
    Config read;
    ASSERT_EQ(parse_arguments(static_cast<int>(argv.size()), argv.data(), read),
              ArgumentsStatus::complete);
    EXPECT_EQ(read.image_file, cfg.image_file);
    for (const ParameterInfo& info : numeric_parameters()) {
        EXPECT_EQ(info.get(read), info.get(cfg)) << info.name;
    }
}

TEST(ParameterTableTest, RangesAcceptTheirEndsAndRefuseBeyond) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {"pop_size", 1, true},
        {"pop_size", 1000000, true},
        {"pop_size", 0, false},
        {"pop_size", 1000001, false},
        {"pop_size", 2.5, false},
        {"max_iter", 4294967295.0, true},
        {"max_iter", 4294967296.0, false},
        {"p_cross2", 0, true},
        {"p_cross2", 1, true},
        {"p_mut1", 1.0001, false},
        {"p_mut0", -0.1, false},
        {"chrom_mode", 2, true},
        {"chrom_mode", 3, false},
        {"distortion_mode", 1, true},
        {"distortion_mode", 2, false},
        {"noise_variance", 0, true},
        {"noise_variance", -1e-9, false},
        {"mut_exponent", -1, false},
        {"noise_mean", -1e300, true},
        {"noise_mean", inf, false},
        {"tolerated_error", nan, false},
        {"eval_function", -2147483648.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parameter_accepts(*find_parameter(c.name), c.value), c.accepted)
            << c.name << " " << c.value;
    }
}

TEST(ParameterTableTest, TextsAreIntegersOrShortestExactReals) {
    Parameters params;
    set_parameter_value(params, *find_parameter("max_iter"), 4294967295.0);
    set_parameter_value(params, *find_parameter("p_mut0"), 0.1);
    EXPECT_EQ(parameter_text(params, *find_parameter("max_iter")), "4294967295");
    EXPECT_EQ(parameter_text(params, *find_parameter("p_mut0")), "0.10000000000000001");
    EXPECT_EQ(parameter_text(params, *find_parameter("tolerated_error")), "0.019999999552965164");
    // A count set from a negative value wraps as the engine's atoi does.
    set_parameter_value(params, *find_parameter("max_iter"), -1);
    EXPECT_EQ(params.max_iter, 4294967295u);
}

}  // namespace
