// Every row of the engine's parameter table, set apart from its default, goes whole
// through each place that carries the parameters: tarnix's command line, a study file,
// a study's record and a run's saved state. A new row is then carried everywhere without
// another list to change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "parameters/config.h"
#include "parameters/parameter_table.h"
#include "records/record.h"
#include "state/saved_state.h"
#include "state/state_saving.h"
#include "plan/study_file.h"
#include "test_support.h"

namespace {

// The value as TOML writes it: an integer for a whole parameter, a float for a real.
std::string toml_value(const ParameterInfo& info, double value) {
    char text[40];
    std::snprintf(text, sizeof text, info.type == ParameterType::real ? "%.17e" : "%.0f", value);
    return text;
}

// The study file's line that sets `info` to its value in `cfg`: its name, or for an
// operator's probability (p_cross2) its group's list (p_cross = [...]).
std::string study_line(const ParameterInfo& info, const Config& cfg) {
    const std::string name = info.name;
    const std::string group = name.substr(0, name.find_last_not_of("0123456789") + 1);
    if (group == name) {
        return name + " = " + toml_value(info, info.get(cfg)) + "\n";
    }
    std::string line = group + " = [";
    for (const ParameterInfo& other : numeric_parameters()) {
        const std::string other_name = other.name;
        if (other_name.rfind(group, 0) == 0 &&
            other_name.find_first_not_of("0123456789", group.size()) == std::string::npos) {
            line += (line.back() == '[' ? "" : ", ") + toml_value(other, other.get(cfg));
        }
    }
    return line + "]\n";
}

// A value of `info` other than its default, within its range.
double other_value(const ParameterInfo& info) {
    const double step = info.type == ParameterType::real ? 0.25 : 1;
    if (info.default_value + step <= info.max) {
        return info.default_value + step;
    }
    return info.default_value - step;
}


// The configuration as a saved state's bytes read back.
Config through_saved_state(const Config& cfg) {
    SavedRun run;
    run.config = cfg;
    run.iteration = 1;
    run.rows = 3;
    run.cols = 3;
    run.torig = pattern_image(3, 3);
    run.slot.assign(cfg.pop_size, 0);
    run.pictures = 1;
    std::string bytes;
    encode_saved_run(run, [](std::uint32_t, std::uint8_t* px) { std::memset(px, 7, 9); }, bytes);
    SavedRun in;
    std::uint32_t version = 0;
    EXPECT_EQ(decode_saved_run(bytes, in, version), StateProblem::none);
    return in.config;
}

// Whether the numeric parameters of both are the same to the bit.
bool same_parameters(const Parameters& a, const Parameters& b) {
    Config x, y;
    static_cast<Parameters&>(x) = a;
    static_cast<Parameters&>(y) = b;
    return same_configuration(x, y);
}

TEST(ParameterRowsTest, EveryRowGoesThroughTheCommandLineTheStudyTheRecordAndTheState) {
    ScopedTempDir dir;
    write_pgm("f.pgm", pattern_image(5, 6));
    for (const ParameterInfo& info : numeric_parameters()) {
        SCOPED_TRACE(info.name);
        const double value = other_value(info);
        ASSERT_TRUE(parameter_accepts(info, value));
        ASSERT_NE(value, info.default_value);
        Config cfg;
        cfg.image_file = "f.pgm";
        set_parameter_value(cfg, info, value);
        ASSERT_FALSE(same_parameters(cfg, Parameters()));

        // tarnix's command line.
        std::vector<const char*> argv = {"tarnix"};
        const std::vector<std::string> texts = engine_argument_texts(cfg);
        for (const std::string& text : texts) {
            argv.push_back(text.c_str());
        }
        Config parsed;
        ASSERT_EQ(parse_arguments(static_cast<int>(argv.size()), argv.data(), parsed),
                  ArgumentsStatus::complete);
        EXPECT_TRUE(same_configuration(parsed, cfg)) << "the command line";

        // A study file's [base].
        write_file("study.toml", "pictures = [\"f.pgm\"]\nreplicates = 1\nseed = 1\n[base]\n" +
                                     study_line(info, cfg));
        std::string error;
        const std::optional<Study> study = read_study("study.toml", error);
        ASSERT_TRUE(study) << error;
        ASSERT_EQ(study->runs.size(), 1u);
        EXPECT_TRUE(same_parameters(study->runs[0].params, cfg)) << "the study file";

        // A study's record.
        StudyRecord record;
        record.run = study->runs[0];
        record.status = "ok";
        ASSERT_TRUE(write_record("record.toml", record));
        const std::optional<StudyRecord> back = read_record("record.toml", error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(same_parameters(back->run.params, cfg)) << "the record";

        // A run's saved state.
        EXPECT_TRUE(same_configuration(through_saved_state(cfg), cfg)) << "the saved state";
    }
}

}  // namespace
