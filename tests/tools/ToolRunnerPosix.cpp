// ToolRunnerPosix.cpp - fork, exec, poll.
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sluice::test {
namespace {

// Runs in the forked child and never returns: either execv replaces the process or it ends with
// 127. The chdir comes first, so a relative args[0] is looked up from run.cwd.
[[noreturn]] void ExecChild(const ToolRun& run, int outWrite, int errWrite) {
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) {
        // _exit skips the atexit handlers and stdio buffers that the child inherited from the
        // test; exit() could print buffered test output twice.
        _exit(127);
    }
    for (const std::string& setting : run.env) {
        putenv(const_cast<char*>(setting.c_str()));  // the child's own copy of the strings
    }
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(errWrite, STDERR_FILENO);
    if (run.stdoutMode == StdoutMode::kClosed) {
        close(STDOUT_FILENO);
    } else {
        dup2(outWrite, STDOUT_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& arg : run.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The test may ignore SIGPIPE or block signals; the tool starts with defaults.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ToolResult RunTool(const ToolRun& run) {
    ToolResult result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC drops the original pipe ends at exec, while the dup2 copies on fds 1 and 2 stay
    // open. Otherwise the tool would hold a reading end of its own stdout and never see it close.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        ExecChild(run, outPipe[1], errPipe[1]);
    }
    // The parent has to give up its writing ends, or read would never report end of file and the
    // loop would last until the deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    if (run.stdoutMode == StdoutMode::kClosed) {
        close(outFd);
        outFd = -1;
    }
    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(run.timeoutSeconds * 1000));
    while (errFd >= 0 || (outFd >= 0 && run.stdoutMode != StdoutMode::kNeverRead)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (errFd >= 0)
            fds[count++] = {errFd, POLLIN, 0};
        if (outFd >= 0 && run.stdoutMode != StdoutMode::kNeverRead)
            fds[count++] = {outFd, POLLIN, 0};
        // Waits 100 ms at most, so that the deadline is checked even while the tool is silent.
        poll(fds, count, 100);
        for (nfds_t i = 0; i < count; ++i) {
            // A closed writer may show as POLLHUP without POLLIN; the read below then returns 0
            // and retires the fd.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            const bool isErr = fds[i].fd == errFd;
            if (got <= 0) {
                close(fds[i].fd);
                (isErr ? errFd : outFd) = -1;
                continue;
            }
            (isErr ? result.err : result.out).append(buffer, static_cast<size_t>(got));
            // Checked after the append, so `out` may exceed the limit: with readLimit 10, a first
            // read of 4096 bytes keeps all 4096.
            if (!isErr && run.stdoutMode == StdoutMode::kReadThenClose &&
                result.out.size() >= run.readLimit) {
                close(outFd);
                outFd = -1;
            }
        }
        // Searches all of stderr so far, so a text split between two reads is still found.
        if (!interrupted && !run.interruptWhenStderrHas.empty() &&
            result.err.find(run.interruptWhenStderrHas) != std::string::npos) {
            kill(pid, run.interruptSignal);
            interrupted = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Under kNeverRead the reading end stays open until the tool has ended; closed earlier, it
    // would turn a full pipe into a broken one.
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool ProcessRuns(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "pid (name) state ...": the name may hold anything, so the state follows its last ')'.
    const size_t close = line.rfind(')');
    // For "42 (a) b) S 1" the last ')' is followed by a space and then 'S', so the process runs.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

}  // namespace sluice::test
