// Tests of the log and of Latin-1: the file and the console in their character sets,
// long messages whole, the previous log emptied, a link replaced.
#include "report/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "report/latin1.h"
#include "test_support.h"

namespace {

// Runs a Log against files in a scratch directory and, where the console matters, against a
// temporary stream in its place, then compares exact bytes. The file is expected in Latin-1, while
// the console's bytes depend on the flag given to the Log. Several checks read the file while the
// log is still open, so they rely on each message being flushed as it is logged. This helper
// flushes and rewinds the console before reading it to its end, so the tests call it once, after
// the last message.
std::string console_text(std::FILE* console) {
    std::fflush(console);
    std::rewind(console);
    std::string text;
    int ch;
    while ((ch = std::fgetc(console)) != EOF) {
        text.push_back(static_cast<char>(ch));
    }
    return text;
}

TEST(Latin1Test, LatinLettersBecomeSingleBytesAndOtherBytesPass) {
    // In UTF-8 "ó" is the two bytes C3 B3. Their payload bits are 3 and 0x33, and (3 << 6) | 0x33
    // = 0xF3, the single Latin-1 byte expected here.
    EXPECT_EQ(to_latin1("población é í á ñ Ó"), "poblaci\xF3n \xE9 \xED \xE1 \xF1 \xD3");
    EXPECT_EQ(to_latin1("plain 100%"), "plain 100%");
    EXPECT_EQ(to_latin1("\xE2\x82\xAC"), "\xE2\x82\xAC");  // beyond Latin-1: unchanged
    EXPECT_EQ(to_latin1("bad \xC3"), "bad \xC3");          // cut sequence: unchanged
    // F3 followed by a space is no valid UTF-8 sequence, so text that is already Latin-1 comes
    // through unaltered.
    EXPECT_EQ(to_latin1("latin \xF3 name"), "latin \xF3 name");
}

TEST(LogTest, FileGetsLatin1AndAUtf8ConsoleGetsUtf8) {
    ScopedTempDir dir;
    std::FILE* console = std::tmpfile();
    {
        // The console is read and closed after this block ends, so the Log must not close a stream
        // it was handed.
        Log log("logfile.txt", console, true);
        log.printf("Inicializando la población de %i cromosomas... \n", 60);
        // Flushed after every message: the file holds it while the log is still open.
        EXPECT_EQ(read_file("logfile.txt"), "Inicializando la poblaci\xF3n de 60 cromosomas... \n");
    }
    EXPECT_EQ(console_text(console), "Inicializando la población de 60 cromosomas... \n");
    std::fclose(console);
}

TEST(LogTest, OtherConsolesGetLatin1) {
    ScopedTempDir dir;
    std::FILE* console = std::tmpfile();
    Log log("logfile.txt", console, false);
    log.printf("--Iteración %i \n", 3);
    // Goes to the console alone: the file expected below has only the printf line.
    log.console("Restauración\n");
    EXPECT_EQ(console_text(console), "--Iteraci\xF3n 3 \nRestauraci\xF3n\n");
    EXPECT_EQ(read_file("logfile.txt"), "--Iteraci\xF3n 3 \n");
    std::fclose(console);
}

TEST(LogTest, ValuesAreFormattedOnceAndLongMessagesAreWhole) {
    ScopedTempDir dir;
    const std::string long_name(2000, 'n');
    {
        Log log("logfile.txt", nullptr);
        // The value itself holds "%d %s". A second formatting pass would take these as conversions
        // and read arguments that were not passed.
        log.printf("Leyendo imagen '%s'\n", "100%d %s.jpg");
        log.printf("Leyendo imagen '%s'\n", long_name.c_str());
        // No newline here, and none expected at the end of the file: the log adds nothing of its
        // own.
        log.printf("%i", 7);
    }
    EXPECT_EQ(read_file("logfile.txt"),
              "Leyendo imagen '100%d %s.jpg'\nLeyendo imagen '" + long_name + "'\n7");
}

TEST(LogTest, FirstMessageEmptiesThePreviousLog) {
    ScopedTempDir dir;
    // Far longer than the new message, so writing over the start without emptying the file would
    // leave a tail of 'o'.
    write_file("logfile.txt", std::string(50000, 'o'));
    Log log("logfile.txt", nullptr);
    EXPECT_EQ(read_file("logfile.txt").size(), 50000u) << "nothing logged yet";
    log.write_log("new\n");
    EXPECT_EQ(read_file("logfile.txt"), "new\n");
}

TEST(LogTest, UnopenableFileStillReachesTheConsoleAndIsRetried) {
    ScopedTempDir dir;
    std::FILE* console = std::tmpfile();
    // The folder does not exist yet, so the first message finds no file to open. It reaches the
    // console only and is not written later, once the file can be opened.
    Log log("later/logfile.txt", console, true);
    log.write_log("one\n");
    std::filesystem::create_directory("later");
    log.write_log("two\n");
    EXPECT_EQ(console_text(console), "one\ntwo\n");
    EXPECT_EQ(read_file("later/logfile.txt"), "two\n");
    std::fclose(console);
}

TEST(LogTest, ALinkInTheLogsPlaceIsReplacedAndItsTargetKept) {
    ScopedTempDir dir;
    write_file("someone-elses.txt", "precious");
    // Opening the name for writing in the plain way would follow the link and empty the other
    // file.
    std::filesystem::create_symlink("someone-elses.txt", "logfile.txt");
    {
        Log log("logfile.txt", nullptr);
        log.printf("Leyendo imagen '%s'\n", "g.jpg");
        log.printf("Leida imagen %i filas", 32);
    }
    EXPECT_FALSE(std::filesystem::is_symlink("logfile.txt"));
    EXPECT_EQ(read_file("logfile.txt"), "Leyendo imagen 'g.jpg'\nLeida imagen 32 filas");
    EXPECT_EQ(read_file("someone-elses.txt"), "precious");
}

TEST(LogTest, AContinuedRunGoesOnAfterTheBytesItHadLogged) {
    ScopedTempDir dir;
    std::uint64_t kept = 0;
    {
        Log log("logfile.txt", nullptr);
        log.printf("Leyendo imagen '%s'\n", "g.jpg");
        log.printf("--Iteración %i \n", 1);
        // Counts bytes as they are in the file: 23 for the first line and 15 for the second, 38 in
        // all. Counting the UTF-8 text would give 39, as "ó" takes two bytes there, and resuming
        // would cut in the wrong place.
        kept = log.file_bytes();
        EXPECT_EQ(kept, read_file("logfile.txt").size());
        log.printf("--Iteración %i \n", 2);  // after the state: dropped when continued
    }
    // The old file is replaced, not written through.
    std::filesystem::create_hard_link("logfile.txt", "other-name.txt");
    const std::string before = read_file("logfile.txt");
    {
        Log log("logfile.txt", nullptr);
        // Comes before any message, since the first message of a log that was not resumed empties
        // the file.
        ASSERT_TRUE(log.resume(kept));
        EXPECT_EQ(log.file_bytes(), kept);
        log.printf("--Se continúa\n");
    }
    // The literal is split after \xFA because the "a" that follows is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(read_file("logfile.txt"),
              "Leyendo imagen 'g.jpg'\n--Iteraci\xF3n 1 \n--Se contin\xFA"
              "a\n");
    EXPECT_EQ(read_file("other-name.txt"), before);
    // A log shorter than the state says is kept whole; none at all starts empty.
    std::filesystem::remove("logfile.txt");
    {
        Log log("logfile.txt", nullptr);
        ASSERT_TRUE(log.resume(kept));
        EXPECT_EQ(log.file_bytes(), 0u);
        log.printf("x\n");
    }
    EXPECT_EQ(read_file("logfile.txt"), "x\n");
}

}  // namespace
