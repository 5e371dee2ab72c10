// The log library's sinks on POSIX: the file's mode, FIFOs, errno's texts, and a system call
// filter that refuses statx.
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
#include <cstring>
#include <vector>

#include "KivlogTest.h"

namespace kivlog_test {
namespace {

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
    sluice::test::SetEnv("KIVLOG_FILE", log.Path());
}

}  // namespace
}  // namespace kivlog_test
