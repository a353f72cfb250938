// Tests of a run's record and trajectory read back exactly as written, and of the CSV
// fields that carry them.
#include "records/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/csv.h"
#include "test_support.h"

namespace {

// Each field gets a value that a careless writer or reader would damage: characters that need
// escaping, numbers at the edge of their type, and doubles whose shortest decimal form is not
// short.
TEST(RecordTest, WhatIsWrittenIsReadBackExactly) {
    ScopedTempDir dir;
    StudyRecord record;
    record.run.id = "0123456789ab";
    record.run.picture = "mis \"fotos\"\\luna, 1.jpg";
    record.run.picture_path = "/tmp/x/mis \"fotos\"\\luna, 1.jpg";
    record.run.setting = "p_mut=0.05/0.05 pop_size=30";
    record.run.replicate = 7;
    // The largest 32-bit unsigned value: a reader that went through a signed 32-bit integer would
    // lose it.
    record.run.seed = 4294967295u;
    record.run.params.max_iter = 4294967295u;
    // The sum is 0.30000000000000004 as a double, not 0.3, so it survives only if all 17
    // significant digits are written.
    record.run.params.p_mut[1] = 0.1 + 0.2;
    record.status = "failed";
    record.stop = "failed";
    record.reason = "Error, memoria insuficiente en la iteración 12\ttab";
    record.exit_status = -1;
    record.iterations = 12;
    // 257698037700, which needs more than 32 bits. It is also not 12 iterations times any 32-bit
    // population size, so getting it back shows that the stored field is read and not derived
    // again.
    record.evaluations = 4294967295ull * 60;
    record.best_error = 1.0 / 3.0;
    record.best_error_ever = 0.1 + 0.2;
    record.psnr_original = std::numeric_limits<double>::infinity();
    record.ssim_original = std::nan("");
    // The smallest positive double, a subnormal: a reader that flushed it to zero or took it for a
    // range error would fail here.
    record.psnr_reference = 5e-324;
    record.counts.cross_count[3] = 99;
    record.counts.cross_count[0] = 6'000'000'000;  // a long run's count, past 32 bits
    record.counts.mut_count[1] = 5;
    record.wall_s = 0.25;
    record.max_rss_kib = 12345;
    record.version = "tarnix-study x";
    ASSERT_TRUE(write_record("r.toml", record));

    std::string error;
    auto back = read_record("r.toml", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->run.id, record.run.id);
    EXPECT_EQ(back->run.picture, record.run.picture);
    EXPECT_EQ(back->run.picture_path, record.run.picture_path);
    EXPECT_EQ(back->run.seed, record.run.seed);
    EXPECT_EQ(back->run.params.max_iter, record.run.params.max_iter);
    EXPECT_EQ(back->run.params.p_mut[1], record.run.params.p_mut[1]);
    EXPECT_EQ(back->run.params.p_cross[0], record.run.params.p_cross[0]);
    EXPECT_EQ(back->reason, record.reason);
    EXPECT_EQ(back->exit_status, -1);
    EXPECT_EQ(back->best_error, record.best_error);
    EXPECT_EQ(back->evaluations, record.evaluations);
    EXPECT_EQ(back->best_error_ever, record.best_error_ever);
    // Infinity and not-a-number need their own checks; a NaN never equals itself, so EXPECT_EQ
    // could not confirm it.
    EXPECT_TRUE(std::isinf(back->psnr_original));
    EXPECT_TRUE(std::isnan(back->ssim_original));
    EXPECT_EQ(back->psnr_reference, 5e-324);
    EXPECT_EQ(back->counts.cross_count[3], 99u);
    EXPECT_EQ(back->counts.cross_count[0], 6'000'000'000u);
    EXPECT_EQ(back->counts.mut_count[1], 5u);
    EXPECT_EQ(back->max_rss_kib, 12345);

    // A record cut off after 200 characters must be refused as a whole, and the message must name
    // the file so that a user can find it.
    write_file("broken.toml", read_file("r.toml").substr(0, 200));
    EXPECT_FALSE(read_record("broken.toml", error));
    EXPECT_NE(error.find("broken.toml"), std::string::npos);
}

TEST(RecordTest, ARecordWrittenBeforeEvaluationsAndTheLowestErrorStillReads) {
    ScopedTempDir dir;
    StudyRecord record;
    record.run.id = "0123456789ab";
    record.run.params.pop_size = 30;
    record.status = "ok";
    record.iterations = 1000;
    ASSERT_TRUE(write_record("new.toml", record));
    std::string text = read_file("new.toml");
    // Turns a current record into an older one by removing the text from each key through its line
    // break.
    for (const char* key : {"evaluations = ", "best_error_ever = "}) {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        text.erase(at, text.find('\n', at) + 1 - at);
    }
    write_file("old.toml", text);
    std::string error;
    auto back = read_record("old.toml", error);
    ASSERT_TRUE(back) << error;
    // Derived from the two fields that remain: 1000 iterations x 30 candidates. The lowest error
    // cannot be derived from them, so it reads as not a number.
    EXPECT_EQ(back->evaluations, 30000u);
    EXPECT_TRUE(std::isnan(back->best_error_ever));
}

TEST(RecordTest, TrajectoryRoundTripWithEvaluationsFirst) {
    ScopedTempDir dir;
    // With 60 candidates the first column is 1 x 60 = 60, 7 x 60 = 420 and 4294967295 x 60 =
    // 257698037700; the last overflows if the product is taken in 32 bits.
    const Trajectory points = {{1, 0.5}, {7, 1.0 / 3.0}, {4294967295u, 0}};
    ASSERT_TRUE(write_trajectory("t.dat", points, 60));
    EXPECT_EQ(read_file("t.dat"),
              "evaluations raw_y iteration\n60 0.5 1\n420 0.33333333333333331 7\n"
              "257698037700 0 4294967295\n");
    std::string error;
    auto back = read_trajectory("t.dat", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, points);

    // Earlier versions: two columns, the iteration first.
    write_file("old.dat", "evaluations raw_y\n1 0.5\n7 0.25\n");
    back = read_trajectory("old.dat", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, (Trajectory{{1, 0.5}, {7, 0.25}}));

    // The header promises three columns and the second line has two. The error must give the file
    // and the line number, counted from 1 with the header.
    write_file("bad.dat", "evaluations raw_y iteration\n60 0.5\n");
    EXPECT_FALSE(read_trajectory("bad.dat", error));
    EXPECT_NE(error.find("bad.dat:2"), std::string::npos) << error;
}

TEST(CsvTest, FieldsWithSeparatorsQuotesAndLineBreaksSurviveARoundTrip) {
    // One field for each case of quoting: a separator, quotes that must be doubled, a line break
    // inside a field, and an empty field at the end that must not be dropped.
    const std::vector<std::string> row = {"plain", "a,b", "say \"hi\"", "two\nlines", ""};
    auto rows = parse_csv(csv_line(row) + csv_line({"x"}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], row);
    // A quote that is never closed makes the whole text invalid, instead of yielding a partial
    // field.
    EXPECT_FALSE(parse_csv("\"open"));
}

}  // namespace
