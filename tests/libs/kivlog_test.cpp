// Tests of the log library: the shape of a record, the level filter, the sinks, the cut and
// the escaping.
#include "kivlog.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "TempFolder.h"

namespace {

using sluice::test::LogCapture;
using sluice::test::Record;
using sluice::test::TempFolder;

class KivlogTest : public ::testing::Test {
protected:
    // Most records here are information records, which the default level hides.
    void SetUp() override { setenv("KIVLOG_LEVEL", "3", 1); }
    void TearDown() override { unsetenv("KIVLOG_LEVEL"); }

    // The one record in the log file; fails the test if there is not exactly one.
    Record OnlyRecord() const {
        const auto records = log.Records();
        EXPECT_EQ(records.size(), 1u) << log.Text();
        return records.empty() ? Record{} : records.front();
    }

    std::string MessageOf(const std::string& text) {
        log.Clear();
        kivlog_write(KIVLOG_LEVEL_INFO, "Test", "%s", text.c_str());
        return OnlyRecord().message;
    }

    TempFolder dir;
    LogCapture log{dir.PathOf("log")};
};

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS.mmmZ" read as UTC.
time_t UtcSeconds(const std::string& stamp) {
    struct tm parts = {};
    strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    return timegm(&parts);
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
            setenv("KIVLOG_LEVEL", row.setting, 1);
        } else {
            unsetenv("KIVLOG_LEVEL");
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

// Puts a file of its own in the place of stderr for its lifetime, and reads it back.
class StderrCapture {
public:
    explicit StderrCapture(std::string path) : m_path(std::move(path)) {
        m_saved = dup(STDERR_FILENO);
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    void Restore() {
        if (m_saved >= 0) {
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }
    std::string Text() const { return sluice::test::ReadFile(m_path); }

private:
    std::string m_path;
    int m_saved = -1;
};

// Each unparsable value is told once, however many records follow; a record below the default
// level is still dropped.
TEST_F(KivlogTest, AnUnparsableLevelIsToldOnceAndTheDefaultUsed) {
    setenv("KIVLOG_LEVEL", "loud\nplease", 1);
    for (int i = 0; i < 3; ++i) {
        kivlog_write(KIVLOG_LEVEL_INFO, "Test", "information %d", i);
        kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "warning %d", i);
    }
    setenv("KIVLOG_LEVEL", "shout", 1);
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

TEST_F(KivlogTest, FileSinkAppendsAndCreatesTheFilePrivately) {
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "first");
    struct stat info;
    ASSERT_EQ(stat(log.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "records may carry URLs with passwords";

    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "second");
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "first");
    EXPECT_EQ(records[1].message, "second");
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
TEST_F(KivlogTest, FileSinkFollowsARemovedOrRotatedFile) {
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "before removal");
    ASSERT_EQ(unlink(log.Path().c_str()), 0);
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after removal");
    EXPECT_EQ(OnlyRecord().message, "after removal");

    const std::string rotated = dir.PathOf("log.1");
    ASSERT_EQ(rename(log.Path().c_str(), rotated.c_str()), 0);
    const time_t renamedAt = time(nullptr);
    while (time(nullptr) <= renamedAt + 1) {
        usleep(50 * 1000);  // the path is checked once a second
    }
    kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after rotation");
    EXPECT_EQ(OnlyRecord().message, "after rotation");
    EXPECT_EQ(sluice::test::ReadFile(rotated).find("after rotation"), std::string::npos);
}

// Makes statx fail with EPERM and every open with EACCES in the calling process from now on,
// as a container's system call filter may. False when the filter cannot be installed.
bool RefuseStatxAndOpen() {
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]),
                                program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where statx is refused, the open file is still recognised (no reopen, which the filter would
// refuse too) and a removal is still noticed. Runs in a child: the filter cannot be lifted.
TEST_F(KivlogTest, FileSinkWorksWhereStatxIsRefused) {
#if defined(__x86_64__)
    enum Fault { kNoFilter = 1, kStatxAllowed, kKnownFileRefused, kRemovalMissed };
    const std::string path = log.Path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kivlog_write(KIVLOG_LEVEL_INFO, "Test", "before the filter");  // opens the file
        // Opened before the filter, which refuses every open.
        const int removed = open(path.c_str(), O_RDONLY);
        StderrCapture err(dir.PathOf("stderr"));
        const int errRead = open(dir.PathOf("stderr").c_str(), O_RDONLY);
        if (removed < 0 || errRead < 0 || !RefuseStatxAndOpen()) {
            _exit(kNoFilter);
        }
        struct statx probe {};
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &probe) == 0 || errno != EPERM) {
            _exit(kStatxAllowed);
        }
        if (kivlog_write(KIVLOG_LEVEL_INFO, "Test", "under the filter") <= 0) {
            _exit(kKnownFileRefused);
        }
        // The reopen is refused too: the record goes to stderr, not into the removed file.
        unlink(path.c_str());
        const int written = kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after removal");
        err.Restore();
        char held[4096] = {};
        char onStderr[4096] = {};
        if (written <= 0 || pread(removed, held, sizeof held - 1, 0) <= 0 ||
            std::strstr(held, "after removal") != nullptr ||
            pread(errRead, onStderr, sizeof onStderr - 1, 0) <= 0 ||
            std::strstr(onStderr, "after removal") == nullptr) {
            _exit(kRemovalMissed);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no filter, 2: statx allowed, 3: the open file was "
                                         "not recognised, 4: the removal was missed, or the "
                                         "record did not reach stderr";
#else
    GTEST_SKIP() << "the filter is written for x86-64";
#endif
}

// A log file that cannot be had: the records go to stderr, whole and in order, and the fault is
// told once, before the first of them. A FIFO without a reader must not hang the caller.
TEST_F(KivlogTest, AFileThatCannotBeWrittenIsToldOnceAndTheRecordsGoToStderr) {
    const std::string fifo = dir.PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* label;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing folder", dir.PathOf("missing/log"), "No such file or directory"},
        {"a folder", dir.PathOf(""), "Is a directory"},
        {"FIFO without a reader", fifo, "No such device or address"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        setenv("KIVLOG_FILE", row.path.c_str(), 1);
        StderrCapture err(dir.PathOf("stderr"));
        const int first = kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "first");
        const int second = kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "second");
        err.Restore();
        const std::vector<std::string> lines = sluice::test::SplitLines(err.Text());
        ASSERT_EQ(lines.size(), 3u) << err.Text();
        Record told;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[0], &told)) << lines[0];
        EXPECT_EQ(told.tag, "kivlog");
        EXPECT_EQ(told.message, "KIVLOG_FILE=" + row.path + " cannot be written (" + row.reason +
                                    "): records go to stderr");
        Record record;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[1], &record));
        EXPECT_EQ(record.message, "first");
        EXPECT_EQ(first, static_cast<int>(lines[1].size() + 1)) << "the bytes on stderr";
        ASSERT_TRUE(sluice::test::ParseRecord(lines[2], &record));
        EXPECT_EQ(record.message, "second");
        EXPECT_EQ(second, static_cast<int>(lines[2].size() + 1));
    }
    setenv("KIVLOG_FILE", log.Path().c_str(), 1);
}

// Once the file can be written, records go there again: within about a second, as a file that
// would not open is tried again at most once a second. The fault is told once, not at each try.
TEST_F(KivlogTest, RecordsGoBackToTheFileOnceItCanBeWritten) {
    const std::string path = dir.PathOf("later/log");
    setenv("KIVLOG_FILE", path.c_str(), 1);
    StderrCapture err(dir.PathOf("stderr"));
    // Past at least one more try to open it, which must not be told again.
    const time_t missingFrom = time(nullptr);
    while (time(nullptr) <= missingFrom + 1) {
        kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "while missing");
        usleep(20 * 1000);
    }
    std::filesystem::create_directories(dir.PathOf("later"));
    const time_t madeAt = time(nullptr);
    int tries = 0;
    while (sluice::test::ReadFile(path).empty() && time(nullptr) <= madeAt + 5) {
        kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "try %d", tries++);
        usleep(20 * 1000);
    }
    err.Restore();
    EXPECT_NE(sluice::test::ReadFile(path).find(" 5 Test try "), std::string::npos)
        << "records still on stderr after 5 s:\n"
        << err.Text().substr(0, 500);
    const std::string told = "cannot be written";
    const size_t at = err.Text().find(told);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(err.Text().find(told, at + 1), std::string::npos) << "told once" << err.Text();
    setenv("KIVLOG_FILE", log.Path().c_str(), 1);
}

TEST_F(KivlogTest, WritesToStderrWithoutAFile) {
    unsetenv("KIVLOG_FILE");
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
