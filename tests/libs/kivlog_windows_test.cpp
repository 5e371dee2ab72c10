// The log library's sinks on Windows: the system's texts for a file that cannot be written, a
// path of any characters, and a named pipe that no one serves.
#include <windows.h>

#include <filesystem>
#include <vector>

#include "KivlogTest.h"

namespace kivlog_test {
namespace {

using sluice::test::SystemErrorText;

TEST_F(KivlogTest, FileSinkAppendsAndCreatesTheFile) {
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "first");
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "second");
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 2u) << log.Text();
    EXPECT_EQ(records[0].message, "first");
    EXPECT_EQ(records[1].message, "second");
}

// KIVLOG_FILE is read as UTF-16 from the environment: a folder of any name works.
TEST_F(KivlogTest, FileSinkTakesAPathThatIsNotAscii) {
    const std::filesystem::path folder =
        dir.Path() / std::filesystem::u8path("Protokoll \xc3\xa4\xc3\xb6 \xe6\x97\xa5\xe5\xbf\x97");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "log").u8string();
    sluice::test::SetEnv("KIVLOG_FILE", path);
    EXPECT_GT(kivlog_write(KIVLOG_LEVEL_INFO, "Test", "in a named folder"), 0);
    sluice::test::SetEnv("KIVLOG_FILE", log.Path());
    EXPECT_NE(sluice::test::ReadFile(folder / "log").find("in a named folder"), std::string::npos);
    // The next record moves the sink back, and lets go of the file, so the folder can go.
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "back");
}

// As on POSIX: the records go to stderr, whole and in order, and the fault is told once, in the
// system's words, before the first of them. A pipe without a server, the counterpart of a FIFO
// without a reader, fails at once instead of waiting.
TEST_F(KivlogTest, AFileThatCannotBeWrittenIsToldOnceAndTheRecordsGoToStderr) {
    const struct {
        const char* label;
        std::string path;
        unsigned long code;
    } cases[] = {
        {"missing folder", dir.PathOf("missing\\log"), ERROR_PATH_NOT_FOUND},
        {"a folder", dir.PathOf(""), ERROR_ACCESS_DENIED},
        {"pipe without a server", "\\\\.\\pipe\\sluice-kivlog-test-nobody-serves-this",
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        sluice::test::SetEnv("KIVLOG_FILE", row.path);
        StderrCapture err(dir.PathOf("stderr"));
        const int first = kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "first");
        const int second = kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "second");
        err.Restore();
        const std::vector<std::string> lines = sluice::test::SplitLines(err.Text());
        ASSERT_EQ(lines.size(), 3u) << err.Text();
        Record told;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[0], &told)) << lines[0];
        EXPECT_EQ(told.tag, "kivlog");
        EXPECT_EQ(sluice::test::Unescaped(told.message),
                  "KIVLOG_FILE=" + row.path + " cannot be written (" + SystemErrorText(row.code) +
                      "): records go to stderr");
        Record record;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[1], &record));
        EXPECT_EQ(record.message, "first");
        EXPECT_EQ(first, static_cast<int>(lines[1].size() + 1)) << "the bytes on stderr";
        ASSERT_TRUE(sluice::test::ParseRecord(lines[2], &record));
        EXPECT_EQ(record.message, "second");
        EXPECT_EQ(second, static_cast<int>(lines[2].size() + 1));
    }
    sluice::test::SetEnv("KIVLOG_FILE", log.Path());
}

}  // namespace
}  // namespace kivlog_test
