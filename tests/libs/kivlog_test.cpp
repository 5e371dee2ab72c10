// Tests of the log library: the shape of a record, the level filter, the sinks, the cut and
// the escaping.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KivlogTest.h"

namespace kivlog_test {
namespace {

using sluice::test::SetEnv;
using sluice::test::UnsetEnv;

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS.mmmZ" read as UTC; worked out here, as
// neither strptime nor timegm is on every system. Days from the civil date: Howard Hinnant's.
time_t UtcSeconds(const std::string& stamp) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute,
                    &second) != 6) {
        return 0;
    }
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = era * 146097 + dayOfEra - 719468;
    return static_cast<time_t>(days * 86400L + hour * 3600L + minute * 60L + second);
}

TEST_F(KivlogTest, RecordIsOneLineOfUtcTimeLevelTagAndMessage) {
    const time_t before = time(nullptr);
    const int written = kivlog_write(5, "StreamError", "open %s: %d", "rtsp://cam/1", -7);
    const time_t after = time(nullptr);

    const std::string text = log.Text();
    EXPECT_EQ(written, static_cast<int>(text.size()));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, ending in a newline";
    const Record record = OnlyRecord();
    EXPECT_EQ(record.level, 5);
    EXPECT_EQ(record.tag, "StreamError");
    EXPECT_EQ(record.message, "open rtsp://cam/1: -7");
    // Local time would be off by the zone's offset; a fake clock would be off by more.
    const time_t stamp = UtcSeconds(record.time);
    EXPECT_GE(stamp, before - 1);
    EXPECT_LE(stamp, after + 1);
}

TEST_F(KivlogTest, DropsRecordsBelowTheLevelSetInTheEnvironment) {
    struct Case {
        const char* setting;  // null: unset
        int level;
        bool kept;
    };
    // Unset, empty or not a whole number: the default, warnings and errors.
    const Case cases[] = {
        {nullptr, 3, false},      {nullptr, 4, true}, {"", 3, false},   {"5", 4, false},
        {"5", 5, true},           {"0", 0, true},     {"-1", -1, true}, {"2", 2, true},
        {"junk", 3, false},       {"junk", 4, true},  {"4x", 3, false}, {"4x", 4, true},
        {"99999999999", 5, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.setting ? row.setting : "unset") + " / level " +
                     std::to_string(row.level));
        if (row.setting != nullptr) {
            SetEnv("KIVLOG_LEVEL", row.setting);
        } else {
            UnsetEnv("KIVLOG_LEVEL");
        }
        log.Clear();
        const int written = kivlog_write(row.level, "Test", "record");
        EXPECT_EQ(written > 0, row.kept);
        EXPECT_EQ(written == 0, !row.kept) << "a dropped record returns 0";
        size_t tests = 0;  // the report of an unparsable value is the library's own record
        for (const Record& record : log.Records()) {
            tests += record.tag == "Test" ? 1 : 0;
        }
        EXPECT_EQ(tests, row.kept ? 1u : 0u);
    }
}

// Each unparsable value is told once, however many records follow; a record below the default
// level is still dropped.
TEST_F(KivlogTest, AnUnparsableLevelIsToldOnceAndTheDefaultUsed) {
    SetEnv("KIVLOG_LEVEL", "loud\nplease");
    for (int i = 0; i < 3; ++i) {
        kivlog_write(KIVLOG_LEVEL_INFO, "Test", "information %d", i);
        kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "warning %d", i);
    }
    SetEnv("KIVLOG_LEVEL", "shout");
    kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "warning 3");
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 6u) << log.Text();
    const std::string told = " is not a whole number: records of level 4 and up are shown";
    EXPECT_EQ(records[0].level, KIVLOG_LEVEL_WARNING);
    EXPECT_EQ(records[0].tag, "kivlog");
    EXPECT_EQ(records[0].message, "KIVLOG_LEVEL=loud\\x0aplease" + told);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(records[i].message, "warning " + std::to_string(i - 1));
    }
    EXPECT_EQ(records[4].message, "KIVLOG_LEVEL=shout" + told);
    EXPECT_EQ(records[5].message, "warning 3");
}

TEST_F(KivlogTest, FileSinkKeepsWhatTheFileHeldAndWhatOthersAppend) {
    // A log that other runs (or another process) wrote first: records go after its end, and
    // after whatever is appended between two records, never over it.
    const std::string earlier = "2026-01-01T00:00:00.000Z 3 Earlier a record of another run\n";
    sluice::test::WriteFile(log.Path(), earlier);
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "first");
    {
        std::ofstream other(log.Path(), std::ios::app);
        other << "2026-01-01T00:00:01.000Z 3 Other a record of another process\n";
    }
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "second");
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 4u) << log.Text();
    EXPECT_EQ(log.Text().rfind(earlier, 0), 0u) << log.Text();
    EXPECT_EQ(records[1].message, "first");
    EXPECT_EQ(records[2].tag, "Other");
    EXPECT_EQ(records[3].message, "second");
}

// The file stays open between records; it must still follow a removal at once, and a rename
// (rotation) within about a second.
TEST_F(KivlogTest, FileSinkFollowsARemovedFileAtOnce) {
    if (SLUICE_TEST_WINDOWS) {
        GTEST_SKIP() << "Wine keeps a removed file's name until the last handle to it closes, so "
                        "the removal cannot be seen; Windows removes the name at once";
    }
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "before removal");
    std::filesystem::remove(std::filesystem::u8path(log.Path()));
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::u8path(log.Path())));
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after removal");
    EXPECT_EQ(OnlyRecord().message, "after removal");
}

TEST_F(KivlogTest, FileSinkFollowsARotatedFileWithinASecond) {
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "before rotation");
    const std::string rotated = dir.PathOf("log.1");
    std::filesystem::rename(std::filesystem::u8path(log.Path()), std::filesystem::u8path(rotated));
    const time_t renamedAt = time(nullptr);
    while (time(nullptr) <= renamedAt + 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // checked once a second
    }
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after rotation");
    EXPECT_EQ(OnlyRecord().message, "after rotation");
    EXPECT_EQ(sluice::test::ReadFile(rotated).find("after rotation"), std::string::npos);
    EXPECT_NE(sluice::test::ReadFile(rotated).find("before rotation"), std::string::npos);
}

// Once the file can be written, records go there again: within about a second, as a file that
// would not open is tried again at most once a second. The fault is told once, not at each try.
TEST_F(KivlogTest, RecordsGoBackToTheFileOnceItCanBeWritten) {
    const std::string path = dir.PathOf("later/log");
    SetEnv("KIVLOG_FILE", path);
    StderrCapture err(dir.PathOf("stderr"));
    // Past at least one more try to open it, which must not be told again.
    const time_t missingFrom = time(nullptr);
    while (time(nullptr) <= missingFrom + 1) {
        kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "while missing");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::filesystem::create_directories(dir.PathOf("later"));
    const time_t madeAt = time(nullptr);
    int tries = 0;
    while (sluice::test::ReadFile(path).empty() && time(nullptr) <= madeAt + 5) {
        kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "try %d", tries++);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    err.Restore();
    EXPECT_NE(sluice::test::ReadFile(path).find(" 5 Test try "), std::string::npos)
        << "records still on stderr after 5 s:\n"
        << err.Text().substr(0, 500);
    const std::string told = "cannot be written";
    const size_t at = err.Text().find(told);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(err.Text().find(told, at + 1), std::string::npos) << "told once" << err.Text();
    SetEnv("KIVLOG_FILE", log.Path());
    // The next record moves the sink back and lets go of the file, so its folder can go.
    kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "back");
}

TEST_F(KivlogTest, WritesToStderrWithoutAFile) {
    UnsetEnv("KIVLOG_FILE");
    StderrCapture err(dir.PathOf("stderr"));
    const int written = kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "to stderr");
    err.Restore();

    const std::string text = err.Text();
    EXPECT_EQ(written, static_cast<int>(text.size()));
    Record record;
    ASSERT_TRUE(sluice::test::ParseRecord(text.substr(0, text.size() - 1), &record)) << text;
    EXPECT_EQ(record.message, "to stderr");
}

TEST_F(KivlogTest, CutsLongMessagesAndMarksTheCut) {
    const size_t sizes[] = {KIVLOG_MAX_MESSAGE - 1, KIVLOG_MAX_MESSAGE, KIVLOG_MAX_MESSAGE + 1,
                            10 * KIVLOG_MAX_MESSAGE};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const bool cut = size > KIVLOG_MAX_MESSAGE;
        const std::string expected =
            std::string(cut ? KIVLOG_MAX_MESSAGE : size, 'a') + (cut ? KIVLOG_CUT_MARK : "");
        EXPECT_EQ(MessageOf(std::string(size, 'a')), expected);
    }
}

TEST_F(KivlogTest, EscapesControlBytesAndBackslash) {
    struct Case {
        const char* label;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"newline", "a\nb", "a\\x0ab"},
        {"carriage return", "a\rb", "a\\x0db"},
        {"escape", "\x1b[31m", "\\x1b[31m"},
        {"first control byte", "\x01", "\\x01"},
        {"unit separator", "\x1f", "\\x1f"},
        {"delete", "\x7f", "\\x7f"},
        {"backslash", "C:\\x0a", "C:\\x5cx0a"},
        {"tab kept", "a\tb", "a\tb"},
        {"space and tilde kept", " ~", " ~"},
        {"high bytes kept", "\x80\xc3\xa9\xff", "\x80\xc3\xa9\xff"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(MessageOf(row.input), row.expected);
    }
    log.Clear();
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "a%cb", 0);
    EXPECT_EQ(OnlyRecord().message, "a\\x00b") << "a NUL byte from %c";
}

// The worst case for the buffer: every byte of a message at the limit grows fourfold.
TEST_F(KivlogTest, EscapingOfACutMessageStaysWhole) {
    std::string expected;
    for (size_t i = 0; i < KIVLOG_MAX_MESSAGE; ++i) {
        expected += "\\x0a";
    }
    EXPECT_EQ(MessageOf(std::string(KIVLOG_MAX_MESSAGE + 100, '\n')), expected + KIVLOG_CUT_MARK);
}

TEST_F(KivlogTest, TagIsEscapedAndCut) {
    // Blanks too: the tag is one field, and a space in it would move the message's start.
    const struct {
        const char* tag;
        const char* written;
    } cases[] = {{"a\nb", "a\\x0ab"}, {"a b", "a\\x20b"}, {"a\tb", "a\\x09b"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.written);
        log.Clear();
        kivlog_write(KIVLOG_LEVEL_INFO, row.tag, "m");
        const Record record = OnlyRecord();
        EXPECT_EQ(record.tag, row.written);
        EXPECT_EQ(record.message, "m");
    }

    log.Clear();
    kivlog_write(KIVLOG_LEVEL_INFO, std::string(200, 't').c_str(), "m");
    const Record record = OnlyRecord();
    EXPECT_EQ(record.tag, std::string(KIVLOG_MAX_TAG, 't'));
    EXPECT_EQ(record.message, "m");
}

TEST_F(KivlogTest, NullTagAndFormatAreWrittenAsNull) {
    kivlog_write(KIVLOG_LEVEL_INFO, nullptr, "m");
    EXPECT_EQ(OnlyRecord().tag, "(null)");

    log.Clear();
    const char* format = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", format);  // the printf check rejects this, on purpose
#pragma GCC diagnostic pop
    EXPECT_EQ(OnlyRecord().message, "(null)");
}

}  // namespace
}  // namespace kivlog_test
