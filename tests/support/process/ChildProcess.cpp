// ChildProcess.cpp - fork, posix_spawn, pipes, poll and /proc/PID/stat.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sluice::process {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// fork and exec, with stdin on /dev/null; an fd of -1 for stdout or stderr passes ours on.
pid_t SpawnTied(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                int outFd, int errFd) {
    std::vector<char*> args = ArgvOf(argv);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        if (outFd >= 0) {
            dup2(outFd, STDOUT_FILENO);
        }
        if (errFd >= 0) {
            dup2(errFd, STDERR_FILENO);
        }
        for (const std::string& e : env) {
            putenv(const_cast<char*>(e.c_str()));
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

pid_t SpawnCheap(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 int outFd, int errFd) {
    std::vector<char*> args = ArgvOf(argv);
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.push_back(*e);
    }
    for (const std::string& e : env) {
        environment.push_back(const_cast<char*>(e.c_str()));
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const std::vector<std::string>& env, Launch launch) {
    Finished result;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = launch == Launch::kCheap ? SpawnCheap(argv, env, out[1], err[1])
                                               : SpawnTied(argv, env, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    const Clock::time_point deadline = start + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const std::chrono::milliseconds left = Left(deadline);
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (result.timedOut && pid > 0) {
        kill(pid, SIGKILL);
    }
    for (pollfd& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    const int code = pid > 0 ? Reap(pid) : -1;
    result.exitCode = result.timedOut ? -1 : code;
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

Child::Child(Child&& other) noexcept
    : m_pid(other.m_pid), m_out(other.m_out), m_buffer(std::move(other.m_buffer)) {
    other.m_pid = -1;
    other.m_out = -1;
}

bool Child::Start(const std::vector<std::string>& argv, Stderr stderrTo) {
    Kill();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    int devNull = -1;
    if (stderrTo == Stderr::kDropped) {
        devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    m_pid = SpawnTied(argv, {}, out[1], devNull);
    if (devNull >= 0) {
        close(devNull);
    }
    close(out[1]);
    m_out = out[0];
    m_buffer.clear();
    return m_pid > 0;
}

bool Child::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            *line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return true;
        }
        const std::chrono::milliseconds left = Left(deadline);
        if (m_out < 0 || left.count() <= 0) {
            return false;
        }
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;  // a signal, or the time is up: the loop's test says which
        }
        char chunk[1024];
        const ssize_t got = read(m_out, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<size_t>(got));
    }
}

void Child::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Reap(m_pid);
        m_pid = -1;
    }
    if (m_out >= 0) {
        close(m_out);
        m_out = -1;
    }
}

void Child::Signal(int signal) {
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

int Child::Wait() {
    if (m_pid <= 0) {
        return -1;
    }
    const int code = Reap(m_pid);
    m_pid = -1;
    return code;
}

double ProcessorSecondsOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return NAN;
    }
    char text[1024];
    const size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    // The fields after the name (which may hold spaces), from its closing parenthesis: state,
    // then 10 more up to utime and stime (fields 14 and 15 of the line).
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) {
        return NAN;
    }
    unsigned long utime = 0;
    unsigned long stime = 0;
    if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2) {
        return NAN;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace sluice::process
