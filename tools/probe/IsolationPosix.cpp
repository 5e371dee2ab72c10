// IsolationPosix.cpp - fork, a pipe for the child's findings, poll with a deadline, waitpid.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CheckWire.h"
#include "Isolation.h"

namespace sluice::probe {
namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The child tells each step before it takes it, so that the parent knows where it ended.
class PipeSteps : public CheckSteps {
public:
    explicit PipeSteps(int fd) : m_fd(fd) {}
    void Entering(const char* step) override { WriteAll(m_fd, StepLine(step)); }

private:
    int m_fd;
};

[[noreturn]] void RunChild(const std::string& path, int fd) {
    // The library's output must not mix with the report: it may be JSON on stdout.
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    PipeSteps steps(fd);
    WriteAll(fd, ReportLines(CheckPlugin(path, &steps)));
    _exit(0);  // no atexit handlers, no destructors of the probe's: they are the parent's
}

}  // namespace

std::string SignalText(int signal) {
    const char* name = sigabbrev_np(signal);
    const char* words = sigdescr_np(signal);
    std::string text =
        name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
    if (words != nullptr) {
        text += std::string(" (") + words + ")";
    }
    return text;
}

bool RunChildCheckIfAsked(int /*argc*/, char** /*argv*/) {
    return false;  // the child is a fork
}

IsolatedCheck CheckIsolated(const std::string& path, double timeLimit) {
    using Clock = std::chrono::steady_clock;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return CheckedInTheProbe(path, std::string("no pipe for a child: ") + std::strerror(errno));
    }
    // What the probe has buffered would be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return CheckedInTheProbe(path, std::string("no child process: ") + std::strerror(error));
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(path, fds[1]);
    }
    ::close(fds[1]);

    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(timeLimit));
    std::string text;
    bool open = true;
    int status = 0;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                char chunk[4096];
                const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
                if (got > 0) {
                    text.append(chunk, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    open = false;  // the child is done writing, or gone
                }
            }
            continue;
        }
        // The pipe is closed (a library may close it); the child's end is what is left.
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited == child) {
            ended = true;
        } else {
            ::poll(nullptr, 0, 10);
        }
    }
    ::close(fds[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    const bool crashed = ended && WIFSIGNALED(status);
    return JudgeChild(text, {ended, crashed, crashed ? WTERMSIG(status) : WEXITSTATUS(status)},
                      timeLimit);
}

}  // namespace sluice::probe
