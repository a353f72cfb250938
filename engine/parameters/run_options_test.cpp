// Tests of the opt-in options' reading and writing back.
#include "parameters/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that options are read from the head of the argument list and written back as the same
// texts, and that bad ones are refused with a Spanish message. The tests go through parse, which
// puts a program name at index 0 and hands parse_run_options pointers into its own copy of the
// strings; the insertion comes first because it would invalidate pointers taken earlier. With that
// name in place, a returned index of 1 means that no option was read.
int parse(std::vector<std::string> args, RunOptions& options, std::string& error) {
    args.insert(args.begin(), "tarnix");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    return parse_run_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(RunOptions, NoneLeavesTheWrittenRun) {
    RunOptions options;
    std::string error;
    EXPECT_EQ(parse({"prueba.jpg", "60"}, options, error), 1);
    EXPECT_TRUE(options.none());
    EXPECT_TRUE(run_option_texts(options).empty());
}

TEST(RunOptions, EveryOptionReadAndWrittenBack) {
    const std::vector<std::string> args = {"--modelo-completo", "--restriccion=variacion-total",
                                           "--inicio=filtros", "--busqueda-local=0.5"};
    std::vector<std::string> line = args;
    line.push_back("prueba.jpg");
    RunOptions options;
    std::string error;
    // Four options fill indexes 1 to 4, so the picture is at 5.
    ASSERT_EQ(parse(line, options, error), 5) << error;
    EXPECT_TRUE(options.full_model);
    EXPECT_EQ(options.restriction, Restriction::total_variation);
    EXPECT_EQ(options.start, StartKind::filters);
    EXPECT_EQ(options.p_local_search, 0.5);
    // The vectors are compared in order, so args must list the options in the order
    // run_option_texts writes them.
    EXPECT_EQ(run_option_texts(options), args);
}

TEST(RunOptions, BadOptionsRefusedInSpanish) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--desconocida", "x.jpg"}, "no es del motor"},
        {{"--modelo-completo=1", "x.jpg"}, "no lleva valor"},
        {{"--restriccion=l2", "x.jpg"}, "laplaciana o variacion-total"},
        {{"--restriccion", "x.jpg"}, "laplaciana o variacion-total"},
        {{"--inicio=todo", "x.jpg"}, "azar, referencia o filtros"},
        {{"--busqueda-local=1.5", "x.jpg"}, "entre 0 y 1"},
        {{"--busqueda-local=0,5", "x.jpg"}, "entre 0 y 1"},
        {{"--busqueda-local=nan", "x.jpg"}, "entre 0 y 1"},
        {{"--inicio=azar", "--inicio=azar", "x.jpg"}, "más de una vez"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left by one case cannot satisfy the search in the
        // next.
        RunOptions options;
        std::string error;
        EXPECT_EQ(parse(c.args, options, error), -1) << c.args[0];
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
