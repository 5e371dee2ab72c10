// The log library's sinks on POSIX: the file's mode, FIFOs, stderr as a file descriptor, and a
// system call filter that refuses statx.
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
        if (!RefuseStatxAndOpen()) {
            _exit(kNoFilter);
        }
        struct statx probe {};
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &probe) == 0 || errno != EPERM) {
            _exit(kStatxAllowed);
        }
        if (kivlog_write(KIVLOG_LEVEL_INFO, "Test", "under the filter") <= 0) {
            _exit(kKnownFileRefused);
        }
        unlink(path.c_str());
        if (kivlog_write(KIVLOG_LEVEL_INFO, "Test", "after removal") != -1) {
            _exit(kRemovalMissed);  // written into the removed file
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no filter, 2: statx allowed, 3: the open file was "
                                         "not recognised, 4: the removal was missed";
#else
    GTEST_SKIP() << "the filter is written for x86-64";
#endif
}

TEST_F(KivlogTest, FifoWithoutAReaderFailsTheRecordInsteadOfHanging) {
    const std::string fifo = dir.PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    sluice::test::SetEnv("KIVLOG_FILE", fifo);
    EXPECT_EQ(kivlog_write(KIVLOG_LEVEL_ERROR, "Test", "nobody reads this"), -1);
    sluice::test::SetEnv("KIVLOG_FILE", log.Path());
}

TEST_F(KivlogTest, WritesToStderrWithoutAFile) {
    sluice::test::UnsetEnv("KIVLOG_FILE");
    const std::string path = dir.PathOf("stderr");
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    const int written = kivlog_write(KIVLOG_LEVEL_WARNING, "Test", "to stderr");
    dup2(saved, STDERR_FILENO);
    close(file);
    close(saved);

    const std::string text = sluice::test::ReadFile(path);
    EXPECT_EQ(written, static_cast<int>(text.size()));
    Record record;
    ASSERT_TRUE(sluice::test::ParseRecord(text.substr(0, text.size() - 1), &record)) << text;
    EXPECT_EQ(record.message, "to stderr");
}

}  // namespace
}  // namespace kivlog_test
