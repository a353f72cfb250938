// Tests of the command line's reading: the count, the defaults, each position, the
// numbers, the image name's length.
#include "config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// argv for the engine: the program name, then `args`.
struct Argv {
    // The program name goes in before the pointers are taken, because an insertion moves the
    // strings and would leave earlier pointers dangling. The pointers lead into this object's own
    // storage, so a copy would still point at the original's strings.
    explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
        storage.insert(storage.begin(), "tarnix");
        for (auto& s : storage) {
            pointers.push_back(s.c_str());
        }
    }
    // Counts the program name too: 22 arguments give 23.
    int argc() const { return static_cast<int>(pointers.size()); }
    const char* const* argv() const { return pointers.data(); }
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
};

// Entry k of the list lands at argv[k + 1], so a test that changes args[1] changes position 2, the
// population size.
std::vector<std::string> window_defaults() {
    return {"prueba.jpg", "60",   "1000", "0.02", "0",    "1",   "0",     "0",
            "0",          "0.05", "0.05", "0.02", "0.02", "0.5", "0.007", "0.007",
            "0.5",        "7.9",  "0.1",  "0.0",  "7.0",  "3.0"};
}

// The long decimals are single-precision values widened to double: 0.02 as a float is
// 0.019999999552965164. Parsing the text "0.02" as a double gives a different number, so these
// exact comparisons hold for the built-in defaults and not for window_defaults() read through the
// parser.
void expect_defaults(const Config& cfg) {
    EXPECT_EQ(cfg.image_file, "prueba.jpg");
    EXPECT_EQ(cfg.pop_size, 60u);
    EXPECT_EQ(cfg.max_iter, 1000u);
    EXPECT_EQ(cfg.tolerated_error, 0.019999999552965164);
    EXPECT_EQ(cfg.distortion_mode, 0);
    EXPECT_EQ(cfg.noise_mode, 1);
    EXPECT_EQ(cfg.chrom_mode, 0);
    EXPECT_EQ(cfg.compare_mode, 0);
    EXPECT_EQ(cfg.p_cross[0], 0.05000000074505806);
    EXPECT_EQ(cfg.p_cross[2], 0.019999999552965164);
    EXPECT_EQ(cfg.p_mut[1], 0.007000000216066837);
    EXPECT_EQ(cfg.distortion_const, 7.900000095367432);
    EXPECT_EQ(cfg.noise_variance, 0.10000000149011612);
    EXPECT_EQ(cfg.noise_mean, 0.0);
    EXPECT_EQ(cfg.arith_const, 0.5);
    EXPECT_EQ(cfg.compare_const, 7.0);
    EXPECT_EQ(cfg.laplace_lambda, 3.0);
}

TEST(ParseArgumentsTest, AnyCountButTwentyTwoGivesEveryDefault) {
    // With the program name added, argc is 1, 2, 22 and 24, on both sides of the one accepted
    // count.
    for (std::size_t count : {0u, 1u, 21u, 23u}) {
        std::vector<std::string> args(count, "7");
        Argv a(args);
        Config cfg;
        // A value left from before must not survive: parse_arguments resets the whole
        // configuration before it looks at the count.
        cfg.pop_size = 3;
        EXPECT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::wrong_count) << count;
        expect_defaults(cfg);
    }
}

// The values differ from the defaults, so a position that is never stored shows up as a failure.
// Neighbours within a group differ too, which exposes a swap such as 0.01 and 0.02 in p_mut.
TEST(ParseArgumentsTest, EveryPositionReachesItsField) {
    Argv a({"my image.png", "12",  "34",  "0.25", "2",    "0",   "1", "2",   "1",  "0.1", "0.2",
            "0.3",          "0.4", "0.6", "0.01", "0.02", "1.5", "9", "2.5", "-3", "8",   "4"});
    Config cfg;
    ASSERT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::complete);
    EXPECT_EQ(cfg.image_file, "my image.png");
    EXPECT_EQ(cfg.pop_size, 12u);
    EXPECT_EQ(cfg.max_iter, 34u);
    EXPECT_EQ(cfg.tolerated_error, 0.25);
    EXPECT_EQ(cfg.distortion_mode, 2);
    EXPECT_EQ(cfg.noise_mode, 0);
    EXPECT_EQ(cfg.chrom_mode, 1);
    EXPECT_EQ(cfg.compare_mode, 2);
    EXPECT_EQ(cfg.eval_function, 1);
    EXPECT_EQ(cfg.p_cross[0], 0.1);
    EXPECT_EQ(cfg.p_cross[3], 0.4);
    // Position 14 is the arithmetic constant, 15 and 16 the mutation probabilities.
    EXPECT_EQ(cfg.arith_const, 0.6);
    EXPECT_EQ(cfg.p_mut[0], 0.01);
    EXPECT_EQ(cfg.p_mut[1], 0.02);
    EXPECT_EQ(cfg.mut_exponent, 1.5);
    EXPECT_EQ(cfg.distortion_const, 9.0);
    EXPECT_EQ(cfg.noise_variance, 2.5);
    EXPECT_EQ(cfg.noise_mean, -3.0);
    EXPECT_EQ(cfg.compare_const, 8.0);
    EXPECT_EQ(cfg.laplace_lambda, 4.0);
}

// Reading stops at the first character that does not fit: "0,05" ends at the comma and gives 0,
// and "1e2" is 1 as an integer but 100 as a real.
TEST(ParseArgumentsTest, NumbersAreReadLikeTheClassicConversions) {
    struct Case {
        const char* text;
        int as_int;
        double as_real;
    } cases[] = {
        {"0,05", 0, 0.0}, {"  42abc", 42, 42.0}, {"abc", 0, 0.0},   {"-1", -1, -1.0},
        {"+7", 7, 7.0},   {"1e2", 1, 100.0},     {"3.75", 3, 3.75}, {"", 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_int(c.text), c.as_int) << c.text;
        EXPECT_EQ(parse_real(c.text), c.as_real) << c.text;
    }
}

// Odd numbers are not refused, so the status stays complete. "many" has no digits and reads as 0,
// while -1 wraps in the unsigned 32-bit field to 2^32 - 1 = 4294967295.
TEST(ParseArgumentsTest, MinusOneIterationsIsTheLargestLimitAndTextPopulationIsZero) {
    auto args = window_defaults();
    args[1] = "many";
    args[2] = "-1";
    Argv a(args);
    Config cfg;
    ASSERT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::complete);
    EXPECT_EQ(cfg.max_iter, 4294967295u);
    EXPECT_EQ(cfg.pop_size, 0u);
}

TEST(ParseArgumentsTest, ImageNameLongerThan1023CharactersIsRefused) {
    auto args = window_defaults();
    args[0] = std::string(1023, 'a');
    Argv fits(args);
    Config cfg;
    EXPECT_EQ(parse_arguments(fits.argc(), fits.argv(), cfg), ArgumentsStatus::complete);
    EXPECT_EQ(cfg.image_file.size(), 1023u);

    // One character past the limit. `fits` holds its own copy of the list, so changing args here
    // leaves it intact.
    args[0] = std::string(1024, 'a');
    Argv too_long(args);
    EXPECT_EQ(parse_arguments(too_long.argc(), too_long.argv(), cfg),
              ArgumentsStatus::name_too_long);
}

}  // namespace
