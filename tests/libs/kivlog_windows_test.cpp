// The log library's sinks on Windows: stderr as the standard error handle, a path of any
// characters, and a named pipe that no one serves.
#include <windows.h>

#include <filesystem>

#include "KivlogTest.h"

namespace kivlog_test {
namespace {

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

// The Windows counterpart of a FIFO without a reader: the open fails at once.
TEST_F(KivlogTest, PipeWithoutAServerFailsTheRecordInsteadOfHanging) {
    sluice::test::SetEnv("KIVLOG_FILE", "\\\\.\\pipe\\sluice-kivlog-test-nobody-serves-this");
    EXPECT_EQ(kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "nobody reads this"), -1);
    sluice::test::SetEnv("KIVLOG_FILE", log.Path());
}

// Records go to the process's standard error handle, whatever it is now.
TEST_F(KivlogTest, WritesToStderrWithoutAFile) {
    sluice::test::UnsetEnv("KIVLOG_FILE");
    const std::filesystem::path path = dir.Path() / "stderr";
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    const int written = kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "to stderr");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(file);

    const std::string text = sluice::test::ReadFile(path);
    EXPECT_EQ(written, static_cast<int>(text.size()));
    Record record;
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(sluice::test::ParseRecord(text.substr(0, text.size() - 1), &record)) << text;
    EXPECT_EQ(record.message, "to stderr");
}

}  // namespace
}  // namespace kivlog_test
