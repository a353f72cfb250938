// Tests of the command line's reading: the count, the defaults, each position, the
// numbers, the image name's length.
#include "parameters/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameters/parameter_table.h"

namespace {

// argv for the engine: the program name, then `args`.
struct Argv {
    // The strings are moved into storage first and the pointers taken afterwards. Inserting the
    // program name shifts the strings and may reallocate them, so pointers taken before it could
    // dangle.
    explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
        storage.insert(storage.begin(), "tarnix");
        for (auto& s : storage) {
            pointers.push_back(s.c_str());
        }
    }
    // Counts the program name too: 22 arguments give 23, the one count parse_arguments goes on to
    // read.
    int argc() const { return static_cast<int>(pointers.size()); }
    // No null pointer closes the array, so a reader has to stop at argc().
    const char* const* argv() const { return pointers.data(); }
    // Owns the characters that pointers refers to, so it must not change once the constructor has
    // run. A copied Argv would still point into the strings of the one it was copied from.
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
};

// Element i is position i + 1. The texts follow the default_value column of the table, not
// field_text: max_iter is "1000" here, not "4000". Each one parses, so a test that spoils one
// element knows where the error comes from.
std::vector<std::string> window_defaults() {
    return {"prueba.jpg", "60",   "1000", "0.02", "0",    "1",   "0",     "0",
            "0",          "0.05", "0.05", "0.02", "0.02", "0.5", "0.007", "0.007",
            "0.5",        "7.9",  "0.1",  "0.0",  "7.0",  "3.0"};
}

// Compares with exact equality, so a default that changes by a single bit fails here.
void expect_defaults(const Config& cfg) {
    EXPECT_EQ(cfg.image_file, "prueba.jpg");
    EXPECT_EQ(cfg.pop_size, 60u);
    EXPECT_EQ(cfg.max_iter, 1000u);
    // This is 0.02f widened to double. The literal 0.02 is a different double and would not
    // compare equal.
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

// "7" is a valid number of either kind, so the count is the only reason left for refusing these
// command lines.
TEST(ParseArgumentsTest, AnyCountButTwentyTwoGivesEveryDefault) {
    // 21 and 23 lie on both sides of the right count. With 0 arguments argv[1] does not exist, so
    // the count has to be checked before the name is measured.
    for (std::size_t count : {0u, 1u, 21u, 23u}) {
        std::vector<std::string> args(count, "7");
        Argv a(args);
        Config cfg;
        // A value that is not the default, to show that parse_arguments resets a Config already in
        // use even when it refuses the command line.
        cfg.pop_size = 3;
        EXPECT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::wrong_count) << count;
        expect_defaults(cfg);
    }
}

// Neighbouring positions hold different values, so a field read from the position next to its own
// would show.
TEST(ParseArgumentsTest, EveryPositionReachesItsField) {
    Argv a({"my image.png", "12",  "34",  "0.25", "2",    "0",   "1", "2",   "1",  "0.1", "0.2",
            "0.3",          "0.4", "0.6", "0.01", "0.02", "1.5", "9", "2.5", "-3", "8",   "4"});
    Config cfg;
    ASSERT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::complete);
    EXPECT_EQ(cfg.image_file, "my image.png");
    EXPECT_EQ(cfg.pop_size, 12u);
    EXPECT_EQ(cfg.max_iter, 34u);
    EXPECT_EQ(cfg.tolerated_error, 0.25);
    // The table's range for distortion_mode ends at 1, yet 2 is taken: parse_arguments checks the
    // form of a number and leaves min and max to parameter_accepts.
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

TEST(ParseArgumentsTest, NumbersAreTakenOnlyWhenTheyAreWhollyNumbersOfTheirKind) {
    struct Case {
        const char* text;
        bool whole;
        bool real;
        double value;  // of the real, when it is one
    } cases[] = {
        {"42", true, true, 42.0},
        {"+7", true, true, 7.0},
        {"-1", true, true, -1.0},
        {"007", true, true, 7.0},
        {"4294967295", true, true, 4294967295.0},
        {"-2147483648", true, true, -2147483648.0},
        {"4294967296", false, true, 4294967296.0},
        {"-2147483649", false, true, -2147483649.0},
        {"3.75", false, true, 3.75},
        {".5", false, true, 0.5},
        {"5.", false, true, 5.0},
        {"-0.25", false, true, -0.25},
        {"1e2", false, true, 100.0},
        {"2.5E-3", false, true, 0.0025},
        {"1e+2", false, true, 100.0},
        {"1e-400", false, true, 0.0},  // too small to tell from 0: 0
        {"1e400", false, false, 0},    // too large for a double
        {"0,05", false, false, 0},
        {"20.000,5", false, false, 0},
        {"1,2,3", false, false, 0},
        {"42abc", false, false, 0},
        {"  42", false, false, 0},
        {"42 ", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {".", false, false, 0},
        {"e5", false, false, 0},
        {"1e", false, false, 0},
        {"1.2.3", false, false, 0},
        {"+-1", false, false, 0},
        {"nan", false, false, 0},
        {"inf", false, false, 0},
        {"-Infinity", false, false, 0},
        {"0x10", false, false, 0},
        {"0x1p3", false, false, 0},
        {"abc", false, false, 0},
    };
    // Both checks run on every text, because a whole number is also a real one while "3.75" is
    // only real. The value is compared only for accepted texts, the only ones parse_real is meant
    // for.
    for (const Case& c : cases) {
        EXPECT_EQ(is_whole_number(c.text), c.whole) << c.text;
        EXPECT_EQ(is_real_number(c.text), c.real) << c.text;
        if (c.real) {
            EXPECT_EQ(parse_real(c.text), c.value) << c.text;
        }
    }
    // 4294967295 is 2^32 - 1, which wraps to -1 in a 32-bit int.
    EXPECT_EQ(parse_int("4294967295"), -1);
    EXPECT_EQ(parse_int("-12"), -12);
}

TEST(ParseArgumentsTest, AnArgumentThatIsNotANumberOfItsKindIsNamedAndNothingIsRead) {
    // The escapes are the two UTF-8 bytes of "ú"; the "m" after them is no hexadecimal digit, so
    // it ends the second escape. The final quote opens the quoted argument.
    const std::string whole =
        ") no es un n\xC3\xBAmero entero de -2147483648 a 4294967295 (solo cifras, con un signo "
        "delante si acaso): '";
    const std::string real =
        ") no es un n\xC3\xBAmero real (cifras con punto decimal o con exponente; sin coma): '";
    struct Case {
        int position;
        const char* text;
        std::string message;
    } cases[] = {
        {2, "60 ", "Error, el argumento 2 (pop_size" + whole + "60 '\n"},
        {3, "20.000", "Error, el argumento 3 (max_iter" + whole + "20.000'\n"},
        {4, "0,5", "Error, el argumento 4 (tolerated_error" + real + "0,5'\n"},
        {9, "x", "Error, el argumento 9 (eval_function" + whole + "x'\n"},
        {12, "nan", "Error, el argumento 12 (p_cross2" + real + "nan'\n"},
        {14, "0.5.", "Error, el argumento 14 (arith_const" + real + "0.5.'\n"},
        {16, "", "Error, el argumento 16 (p_mut1" + real + "'\n"},
        {18, "7,9", "Error, el argumento 18 (distortion_const" + real + "7,9'\n"},
        {22, "3.0abc", "Error, el argumento 22 (laplace_lambda" + real + "3.0abc'\n"},
    };
    for (const Case& c : cases) {
        auto args = window_defaults();
        // The list has no program name, so position 2 is element 1.
        args[static_cast<std::size_t>(c.position) - 1] = c.text;
        Argv a(args);
        Config cfg;
        std::string error;
        EXPECT_EQ(parse_arguments(a.argc(), a.argv(), cfg, &error), ArgumentsStatus::bad_number)
            << c.position;
        // The whole message is compared, down to the closing quote and newline; the empty argument
        // at position 16 leaves the two quotes side by side.
        EXPECT_EQ(error, c.message);
    }
    // Every numeric position is checked, the first bad one named.
    for (int position = 2; position <= 22; ++position) {
        auto args = window_defaults();
        // "1,5" is neither a whole nor a real number, so it is refused at a position of either
        // type.
        args[static_cast<std::size_t>(position) - 1] = "1,5";
        // Position 22 is spoiled as well, so that up to position 21 there are two bad arguments
        // and the earlier must be the one named. In the last round both lines write the same
        // element, which keeps "1,5".
        args[21] = position < 22 ? "x" : "1,5";
        Argv a(args);
        Config cfg;
        std::string error;
        EXPECT_EQ(parse_arguments(a.argc(), a.argv(), cfg, &error), ArgumentsStatus::bad_number);
        // rfind with start 0 matches only at the beginning of the text. The " (" after the number
        // keeps position 2 from matching a message about position 22.
        EXPECT_EQ(error.rfind("Error, el argumento " + std::to_string(position) + " (", 0), 0u)
            << error;
    }
}

TEST(ParseArgumentsTest, MinusOneIterationsIsTheLargestLimit) {
    auto args = window_defaults();
    // Both texts become the int -1 in parse_int, and storing that in the unsigned field gives
    // 4294967295.
    for (const char* limit : {"-1", "4294967295"}) {
        args[2] = limit;
        Argv a(args);
        Config cfg;
        ASSERT_EQ(parse_arguments(a.argc(), a.argv(), cfg), ArgumentsStatus::complete);
        EXPECT_EQ(cfg.max_iter, 4294967295u) << limit;
    }
}

TEST(ParseArgumentsTest, ImageNameLongerThan1023CharactersIsRefused) {
    auto args = window_defaults();
    // Exactly kMaxImageFileLength, the longest name still accepted.
    args[0] = std::string(1023, 'a');
    Argv fits(args);
    Config cfg;
    EXPECT_EQ(parse_arguments(fits.argc(), fits.argv(), cfg), ArgumentsStatus::complete);
    EXPECT_EQ(cfg.image_file.size(), 1023u);

    // One character more is refused although all the numbers are good.
    args[0] = std::string(1024, 'a');
    Argv too_long(args);
    EXPECT_EQ(parse_arguments(too_long.argc(), too_long.argv(), cfg),
              ArgumentsStatus::name_too_long);
}

}  // namespace
