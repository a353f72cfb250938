// Tests of the snapshot writer: the files in order, failures told, the last waited for.
#include "report/snapshot_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

// Takes a SnapshotWriter through fill, start and wait in a scratch directory, then reads the
// written files back and compares them with the outcome. Failures are brought about by folders
// standing where files should go. The tests also cover a writer without a second thread and one
// destroyed before its snapshot was waited for. This helper counts the report lines by searching
// for a phrase in them.
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The plot differs in size from the two pictures, so the decoded shapes show whether it went to
// its own file.
void fill(SnapshotWriter::Snapshot& s, const std::string& digit) {
    s.picture_name = digit + ".jpg";
    s.picture = pattern_image(12, 9);
    s.compared_name = "t" + digit + ".jpg";
    s.compared = pattern_image(12, 9);
    s.page = "<html>" + digit + "</html>";
    s.plot = pattern_image(20, 40);
}

TEST(SnapshotWriterTest, WritesTheFourFilesAndSaysWhatBecameOfEach) {
    ScopedTempDir dir;
    SnapshotWriter writer;
    SnapshotWriter::Outcome outcome;
    EXPECT_FALSE(writer.wait(outcome)) << "nothing in hand yet";

    fill(writer.next(), "3");
    writer.start();
    ASSERT_TRUE(writer.wait(outcome));
    EXPECT_EQ(outcome.picture, 0);
    EXPECT_EQ(outcome.compared, 0);
    EXPECT_EQ(outcome.page, 0);
    EXPECT_EQ(outcome.plot, 0);
    EXPECT_EQ(decode_jpeg("3.jpg").shape(), "12x9x1");
    EXPECT_EQ(decode_jpeg("t3.jpg").shape(), "12x9x1");
    EXPECT_EQ(decode_jpeg("error.jpg").shape(), "20x40x1");
    EXPECT_EQ(read_file("vista.htm"), "<html>3</html>");
    // One line for each of the three pictures; writing the page reports none.
    EXPECT_EQ(count_of(outcome.report, "Compression ratio"), 3) << "kept for the caller to show";
    EXPECT_FALSE(writer.wait(outcome)) << "an outcome is collected once";
    EXPECT_FALSE(writer.busy());

    // A folder in the place of the compared picture and of the page: the others are
    // still written.
    std::filesystem::create_directories("t4.jpg/keep");
    // The first snapshot left a regular file of this name, which has to go before a folder can
    // take its place.
    std::filesystem::remove("vista.htm");
    std::filesystem::create_directories("vista.htm/keep");
    fill(writer.next(), "4");
    writer.start();
    ASSERT_TRUE(writer.wait(outcome));
    EXPECT_EQ(outcome.picture, 0);
    EXPECT_EQ(outcome.compared, -1);
    EXPECT_EQ(outcome.page, -1);
    // The plot is written last, after both failures, so its success shows that the job carried on.
    EXPECT_EQ(outcome.plot, 0);
    EXPECT_TRUE(file_exists("4.jpg"));
}

TEST(SnapshotWriterTest, WithoutASecondThreadTheFilesAreWrittenAtOnce) {
    ScopedTempDir dir;
    SnapshotWriter writer(false);
    fill(writer.next(), "2");
    writer.start();
    // Read with no wait() in between: start() must have written the files before returning.
    EXPECT_EQ(read_file("vista.htm"), "<html>2</html>") << "before the wait";
    EXPECT_FALSE(writer.busy());
    SnapshotWriter::Outcome outcome;
    ASSERT_TRUE(writer.wait(outcome));
    // Each result is 0 or -1, so failures cannot cancel out and the sum is 0 only if all four
    // succeeded.
    EXPECT_EQ(outcome.picture + outcome.compared + outcome.page + outcome.plot, 0);
    EXPECT_EQ(count_of(outcome.report, "Compression ratio"), 3);
}

TEST(SnapshotWriterTest, EndingWaitsForTheSnapshotInHand) {
    ScopedTempDir dir;
    {
        SnapshotWriter writer;
        fill(writer.next(), "7");
        // No wait() follows; the end of the block destroys the writer with its snapshot still in
        // hand.
        writer.start();
    }
    // The plot comes last in the writing order, so finding it whole shows that the job ran to its
    // end.
    EXPECT_EQ(decode_jpeg("error.jpg").shape(), "20x40x1");
    EXPECT_EQ(read_file("vista.htm"), "<html>7</html>");
}

}  // namespace
