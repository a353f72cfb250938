// Tests of the engine's files told from the user's: folders checked, the record kept as
// files are named, and the picture that would be one of the results.
#include "folder/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "image/atomic_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// Writes `name` through an AtomicFile told to `record`, as every result is written.
void write_result(const std::string& name, const std::string& content, NameRecord& record) {
    AtomicFile file(name, &record);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(file.ok());
    std::fputs(content.c_str(), file.stream());
    ASSERT_TRUE(file.commit()) << name;
}

// A folder where a run wrote 0.jpg, best.jpg and a log, then ended.
void earlier_run() {
    // Declared before the log's AtomicFile, the record is destroyed after it, so its last write
    // sees the log closed and complete.
    OutputRecord record(".");
    write_result("0.jpg", "snapshot", record);
    write_result("best.jpg", "best", record);
    AtomicFile log_file("logfile.txt", &record);
    // The log takes its name here while its stream stays open, so the record treats it as a file
    // that grows.
    std::FILE* log = log_file.commit_open();
    ASSERT_NE(log, nullptr);
    std::fputs("Leyendo imagen\n", log);
    // The digest is read from the file and not from the stream's buffer, so the line must be
    // flushed to be counted.
    std::fflush(log);
    write_result("vista.htm", "page", record);  // the record follows the log's growth here
    std::fputs("Liberando memoria\n", log);
    std::fclose(log);
}

TEST(OutputFilesTest, TheUsersFilesAreToldFromTheEnginesOwn) {
    struct Case {
        const char* what;
        std::function<void()> set_up;
        Names foreign;
    } cases[] = {
        {"an empty folder", [] {}, {}},
        {"the user's pictures, no record",
         [] {
             // 1.jpg is written first but expected second: the report follows the engine's list of
             // names, not the order of creation.
             write_file("1.jpg", "photo");
             write_file("0.jpg", "photo");
             write_file("notes.txt", "not an engine's name");
         },
         {"0.jpg", "1.jpg"}},
        {"an earlier run's results, its log grown since the last record", earlier_run, {}},
        {"a result changed by the user",
         [] {
             earlier_run();
             // "retouched" has 9 bytes and the recorded "best" has 4, so the size alone rules it
             // out.
             write_file("best.jpg", "retouched");
         },
         {"best.jpg"}},
        {"a log whose beginning is not the engine's",
         [] {
             earlier_run();
             // This text is 13 bytes long, shorter than the recorded log, so it cannot contain the
             // recorded beginning.
             write_file("logfile.txt", "Leyendo otra\n");
         },
         {"logfile.txt"}},
        {"a file under an engine's name the record does not list",
         [] {
             earlier_run();
             // The record itself is valid here, and the other results still pass; only the
             // unlisted name is reported.
             write_file("t3.jpg", "photo");
         },
         {"t3.jpg"}},
        {"links and a folder",
         [] {
             write_file("target.htm", "page");
             // The link is reported although its target is an ordinary file, because a link is
             // never followed to judge a result.
             fs::create_symlink("target.htm", "vista.htm");
             fs::create_directory("best.tif");  // nothing can replace it
         },
         {"vista.htm"}},
        {"a record the engine did not write",
         [] {
             earlier_run();
             // The second line is well formed, but "extra" cannot be parsed, and that one line
             // rejects the record. The results and the record's own name all become foreign.
             write_file(kRecordName, "tarnix resultados 1\n= 1 2 0.jpg\nextra\n");
         },
         {"logfile.txt", "vista.htm", "best.jpg", "0.jpg", kRecordName}},
        {"results of an older engine that kept no record",
         [] {
             earlier_run();
             // The same four results are foreign as in the case above, but the record's name is
             // not, since nothing is there.
             fs::remove(kRecordName);
         },
         {"logfile.txt", "vista.htm", "best.jpg", "0.jpg"}},
    };
    for (const Case& k : cases) {
        ScopedTempDir dir;
        k.set_up();
        // There is no input.jpg in the folder, so the picture needs no copy and original.png is
        // left out of the names checked.
        const OutputFolderCheck check = check_output_folder(".", "input.jpg");
        EXPECT_EQ(check.foreign, k.foreign) << k.what;
        EXPECT_EQ(check.picture_as_result, "") << k.what;
        // The same answer from outside the folder.
        ScopedTempDir elsewhere;
        // The picture's name is relative here too, and is resolved against the folder given.
        EXPECT_EQ(check_output_folder(dir.path(), "input.jpg").foreign, k.foreign) << k.what;
    }
}

TEST(OutputFilesTest, ARunKilledAtAnyStepLeavesAFolderOfItsOwn) {
    ScopedTempDir dir;
    earlier_run();
    OutputRecord record(".");
    // The new best.jpg is complete under no name yet: the record lists both contents.
    AtomicFile file("best.jpg", TempKind::named);
    ASSERT_TRUE(file.ok());
    std::fputs("a better best", file.stream());
    // before_naming reads through a separate descriptor, which would see an empty file if the text
    // were still in the buffer.
    std::fflush(file.stream());
    const int fd = open(file.temp_path().c_str(), O_RDONLY);
    // The saved record now has two lines for best.jpg, the old content of 4 bytes and the new one
    // of 13, so the folder passes on either side of the rename.
    record.before_naming("best.jpg", fd, false);
    EXPECT_TRUE(check_output_folder(".", "input.jpg").ok()) << "killed before the naming";
    // Renaming by hand, in place of a commit, lets the test stop between the naming and the call
    // that tells the record of it.
    ASSERT_EQ(std::rename(file.temp_path().c_str(), "best.jpg"), 0);
    close(fd);
    EXPECT_TRUE(check_output_folder(".", "input.jpg").ok()) << "killed after the naming";
    record.after_naming("best.jpg", true);
    // after_naming dropped the old content only in memory; this write removes it from the file.
    ASSERT_TRUE(record.write());
    EXPECT_TRUE(check_output_folder(".", "input.jpg").ok());
    write_file("best.jpg", "best");  // the old content is no longer the engine's
    EXPECT_EQ(check_output_folder(".", "input.jpg").foreign, Names{"best.jpg"});
}

TEST(OutputFilesTest, OnlyTheEnginesNamesInItsFolderAreRecorded) {
    ScopedTempDir dir;
    fs::create_directory("sub");
    {
        OutputRecord record(".");
        EXPECT_TRUE(record.manages("0.jpg"));
        EXPECT_FALSE(record.manages("sub/0.jpg"));
        EXPECT_FALSE(record.manages("photo.jpg"));
        EXPECT_FALSE(record.manages(kRecordName));
        // The file is written as usual, but its name is not managed, so it leaves no line in the
        // record.
        write_result("photo.jpg", "not a result", record);
        write_result("sub/0.jpg", "elsewhere", record);
    }
    // The end of the block destroyed the record, which writes its header even with no file to
    // list.
    const std::string text = read_file(kRecordName);
    EXPECT_EQ(text, "tarnix resultados 1\n");
    EXPECT_EQ(read_file("photo.jpg"), "not a result");
}

TEST(OutputFilesTest, ThePictureIsNeverOneOfTheResults) {
    ScopedTempDir dir;
    earlier_run();
    fs::create_directory("sub");
    write_file("sub/0.jpg", "photo");
    write_file("photo.jpg", "photo");
    // The two links test different paths: the symbolic one is followed to best.jpg, while the hard
    // one is a second name for the inode of 0.jpg.
    fs::create_symlink("best.jpg", "link.jpg");
    fs::create_hard_link("0.jpg", "same.jpg");
    const struct {
        std::string picture;
        std::string as_result;
    } cases[] = {
        {"photo.jpg", ""},         {"sub/0.jpg", ""},
        {"best.jpg", "best.jpg"},  {"./t4.jpg", "t4.jpg"},  // not there yet: the run would make it
        {"sub/../9.jpg", "9.jpg"}, {dir.path() + "/vista.htm", "vista.htm"},
        {"link.jpg", "best.jpg"},  {"same.jpg", "0.jpg"},
    };
    for (const auto& k : cases) {
        // sub/0.jpg has a result's name but lies in another folder and has its own inode, so
        // neither test matches it. t4.jpg and 9.jpg do not exist, and are caught by name alone.
        EXPECT_EQ(check_output_folder(".", k.picture).picture_as_result, k.as_result) << k.picture;
    }
    OutputFolderCheck check = check_output_folder(".", "best.jpg");
    EXPECT_EQ(output_folder_refusal(check, "best.jpg"),
              "Error, la imagen 'best.jpg' es el fichero 'best.jpg' de los resultados del motor "
              "y se sustituiría; cópiela con otro nombre o ejecute el motor en otro directorio\n");
    // The result is edited by hand so that only the message about foreign files remains; a single
    // name selects the singular wording.
    check.picture_as_result.clear();
    check.foreign = {"0.jpg"};
    EXPECT_EQ(output_folder_refusal(check, "x.jpg"),
              "Error, el fichero '0.jpg' del directorio de trabajo no lo escribió el motor y lleva "
              "el nombre de uno de sus resultados; no se sustituye: muévalo o ejecute el motor en "
              "otro directorio\n");
}

TEST(OutputFilesTest, TheDigestIsFnv1aOfWhatIsAskedFor) {
    ScopedTempDir dir;
    write_file("a", "a");
    write_file("empty", "");
    struct {
        const char* file;
        std::uint64_t limit, digest, size;
    } cases[] = {
        {"empty", UINT64_MAX, 0xcbf29ce484222325ULL, 0},
        {"a", UINT64_MAX, 0xaf63dc4c8601ec8cULL, 1},
        {"a", 0, 0xcbf29ce484222325ULL, 0},
    };
    // The first and third cases expect the FNV-1a starting value, written in hexadecimal: an empty
    // file and a limit of 0 both digest nothing and still succeed.
    for (const auto& k : cases) {
        const int fd = open(k.file, O_RDONLY);
        std::uint64_t digest = 0, size = 0;
        ASSERT_TRUE(content_digest(fd, k.limit, digest, size));
        close(fd);
        EXPECT_EQ(digest, k.digest) << k.file;
        EXPECT_EQ(size, k.size) << k.file;
    }
}

}  // namespace
