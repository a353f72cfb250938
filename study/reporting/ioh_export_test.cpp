// Tests of the files for IOHanalyzer, read back by the rules of its documented format:
// the .info's three lines (name = value pairs with funcId, DIM and algId; a line opening
// with %; the data file and one instance:running time|best-so-far per run) and the raw
// data's blocks, each opened by the quoted separation line and ending with the run's
// last evaluation.
#include "reporting/ioh_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "test_support.h"

namespace {

std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size()) {
        parts.push_back(text.substr(from, at - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

TEST(IohExportTest, FilesFollowTheDocumentedInfoAndTwoColumnFormat) {
    ScopedTempDir dir;
    Trajectory a = {{1, 0.5}, {40, 0.25}};                // stops falling early
    Trajectory b = {{1, 0.75}, {20, 0.5}, {100, 0.125}};  // falls at its last iteration
    IohDataSet set;
    set.function_id = 2;
    set.function_name = "fotos/luna, 'nueva'.jpg";
    set.dimension = 256 * 200;
    set.algorithm = "p_mut=0.1/0.1 pop_size=30";
    set.algorithm_number = 3;
    set.runs = {{&a, 30, 3000}, {&b, 30, 3000}};
    set.final_best = {0.25, 0.125};
    std::vector<std::string> errors;
    write_ioh_folder("ioh", {set}, errors);
    EXPECT_TRUE(errors.empty());

    const std::string info = read_file("ioh/ajuste-3/IOHprofiler_f2_i1.info");
    std::vector<std::string> lines = split(info, "\n");
    ASSERT_EQ(lines.size(), 4u) << info;  // three lines and the final line break
    EXPECT_EQ(lines[3], "");

    // Line 1: name = value pairs, separated by commas; funcId, DIM and algId mandatory.
    std::map<std::string, std::string> header;
    for (const std::string& pair : split(lines[0], ",")) {
        const std::size_t eq = pair.find('=');
        ASSERT_NE(eq, std::string::npos) << pair;
        header[trim(pair.substr(0, eq))] = trim(pair.substr(eq + 1));
    }
    EXPECT_EQ(header["funcId"], "2");
    EXPECT_EQ(header["DIM"], "51200");
    EXPECT_EQ(header["algId"], "'p_mut=0.1/0.1 pop_size=30'");
    EXPECT_EQ(header["funcName"], "'fotos/luna   nueva .jpg'");  // no comma or quote inside
    EXPECT_EQ(header["maximization"], "F");
    // Line 2: a comment opened by a single %.
    EXPECT_EQ(lines[1].substr(0, 2), "% ");
    // Line 3: the data file, then instance:running time|best-so-far per run.
    const std::vector<std::string> record = split(lines[2], ",");
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0], "data_f2/IOHprofiler_f2_DIM51200_i1.dat");
    std::vector<std::pair<std::string, std::string>> finals;
    for (std::size_t r = 1; r < record.size(); ++r) {
        const std::string item = trim(record[r]);
        const std::size_t colon = item.find(':'), bar = item.find('|');
        ASSERT_TRUE(colon != std::string::npos && bar != std::string::npos) << item;
        EXPECT_EQ(item.substr(0, colon), "1");
        finals.emplace_back(item.substr(colon + 1, bar - colon - 1), item.substr(bar + 1));
    }

    // The raw data: one block per run, the separation line in double quotes, single
    // blanks between two columns, evaluations increasing, the best-so-far not rising,
    // the block ending at the run's last evaluation and best-so-far as the .info says.
    std::istringstream data(read_file("ioh/ajuste-3/" + record[0]));
    std::vector<std::vector<std::pair<double, double>>> blocks;
    std::vector<std::pair<std::string, std::string>> block_ends;
    for (std::string line; std::getline(data, line);) {
        if (line == "\"function evaluation\" \"best-so-far f(x)\"") {
            blocks.emplace_back();
            block_ends.emplace_back();
            continue;
        }
        ASSERT_FALSE(blocks.empty()) << "data before the first separation line";
        const std::vector<std::string> columns = split(line, " ");
        ASSERT_EQ(columns.size(), 2u) << line;
        blocks.back().emplace_back(std::strtod(columns[0].c_str(), nullptr),
                                   std::strtod(columns[1].c_str(), nullptr));
        block_ends.back() = {columns[0], columns[1]};
    }
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(block_ends, finals);
    EXPECT_EQ(blocks[0],
              (std::vector<std::pair<double, double>>{{30, 0.5}, {1200, 0.25}, {3000, 0.25}}));
    EXPECT_EQ(blocks[1],
              (std::vector<std::pair<double, double>>{{30, 0.75}, {600, 0.5}, {3000, 0.125}}));
}

TEST(IohExportTest, AFolderThatCannotBeWrittenIsNamed) {
    ScopedTempDir dir;
    write_file("ioh", "not a folder");
    IohDataSet set;
    std::vector<std::string> errors;
    write_ioh_folder("ioh", {set}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ioh/ajuste-1"), std::string::npos) << errors[0];
}

}  // namespace
