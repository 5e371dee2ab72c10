// IsolationPosix.cpp - fork into a process group of the check's own, a pipe for the child's
// findings, poll with a deadline, waitpid, and the group killed at the end.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Whether this process has a child of its own, ended or not; the child is left to be waited for.
bool HasChildProcess() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The child tells each step before it takes it, so that the parent knows where it ended, and the
// step at whose end the plugin had started a process of its own.
class PipeSteps : public CheckSteps {
public:
    explicit PipeSteps(int fd) : m_fd(fd) {}
    void Entering(const char* step) override {
        NoteSpawn();
        m_step = step;
        WriteAll(m_fd, StepLine(step));
    }
    void NoteSpawn() {
        if (!m_spawnTold && !m_step.empty() && HasChildProcess()) {
            m_spawnTold = true;
            WriteAll(m_fd, SpawnedLine(m_step));
        }
    }

private:
    int m_fd;
    std::string m_step;
    bool m_spawnTold = false;
};

[[noreturn]] void RunChild(const std::string& path, const std::string& streamUrl, int fd,
                           pid_t parent) {
    // A group of the check's own, for the parent to kill whole with whatever the plugin starts;
    // and no check outlives a probe that was itself killed.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        _exit(1);
    }
    // The library's output must not mix with the report: it may be JSON on stdout. Nor may it
    // read the probe's input: outside the terminal's foreground group, that would stop it.
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
    }
    PipeSteps steps(fd);
    const PluginCheck check = CheckPlugin(path, &steps, streamUrl);
    steps.NoteSpawn();
    WriteAll(fd, ReportLines(check));
    _exit(0);  // no atexit handlers, no destructors of the probe's: they are the parent's
}

// Whether a process of group `group` still runs. One that has just ended may not have been
// reaped by init yet: it gets a moment.
bool GroupStillRuns(pid_t group) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::kill(-group, 0) != 0) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

// Reads what the pipe holds now, without waiting; false once its writers are all gone.
bool ReadWhatIsThere(int fd, std::string* text) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) {
            return true;
        }
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text->append(chunk, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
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

IsolatedCheck CheckIsolated(const std::string& path, double timeLimit,
                            const std::string& streamUrl) {
    using Clock = std::chrono::steady_clock;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return CheckedInTheProbe(path, std::string("no pipe for a child: ") + std::strerror(errno));
    }
    // What the probe has buffered would be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return CheckedInTheProbe(path, std::string("no child process: ") + std::strerror(error));
    }
    if (child == 0) {
        ::close(fds[0]);
        RunChild(path, streamUrl, fds[1], parent);
    }
    ::close(fds[1]);
    ::setpgid(child, child);  // as the child does: whichever comes first, the group is there

    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(timeLimit));
    std::string text;
    bool open = true;
    int status = 0;
    bool ended = false;
    // The child's end is what counts, not the pipe's: a process the plugin started may hold the
    // pipe open long after the child is gone.
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        const int wait = static_cast<int>(std::min<long long>(left.count(), 10));
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) {
                open = ReadWhatIsThere(fds[0], &text);
            }
        } else {
            ::poll(nullptr, 0, wait);
        }
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (ended && open) {
        ReadWhatIsThere(fds[0], &text);  // what it wrote before it ended
    }
    ::close(fds[0]);
    // Whatever the plugin started goes with the check; a survivor is named.
    const bool leftRunning = ended && GroupStillRuns(child);
    ::kill(-child, SIGKILL);
    if (!ended) {
        ::kill(child, SIGKILL);  // in case it had not made its group yet
        ::waitpid(child, &status, 0);
    }
    const bool crashed = ended && WIFSIGNALED(status);
    return JudgeChild(
        text, {ended, crashed, crashed ? WTERMSIG(status) : WEXITSTATUS(status), leftRunning},
        timeLimit);
}

}  // namespace sluice::probe
