// ChildProcess.h - the programs that the av tests and the benchmarks start: servers and clients
// that run beside a test or a case until they are killed, and tools run to their end with their
// output kept. POSIX: fork, posix_spawn, pipes and poll.
#ifndef SLUICE_TESTS_SUPPORT_CHILDPROCESS_H
#define SLUICE_TESTS_SUPPORT_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sluice::process {

struct Finished {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
    double wallSeconds = 0;  // from the start to the end of its output
};

// How RunToEnd starts a program.
enum class Launch {
    // fork, and the child is killed if this process dies first: a tool that a crashed test
    // left running would hold ctest's output pipe open.
    kTiedToThisProcess,
    // posix_spawn, which does not copy this process's address space as fork does (milliseconds
    // for a large process): for starts that are timed. Nothing kills it if this process dies.
    kCheap,
};

// Runs `argv` (a path, or a name looked up in PATH; `env` is added to the environment) until it
// exits or `timeout` passes (then kills it), with stdout and stderr kept and no standard input.
Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const std::vector<std::string>& env = {},
                  Launch launch = Launch::kTiedToThisProcess);

// Where a Child's stderr goes.
enum class Stderr { kPassedThrough, kDropped };

// A process beside the test or case, with stdout on a pipe that ReadLine reads (or Out, for a
// reader of its own); killed (SIGKILL) and reaped when the object goes, and killed when this
// process dies. The process started is the one killed: a wrapper that starts the real program
// as its own child (timeout(1), say) would leave that program running.
class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const std::vector<std::string>& argv, Stderr stderrTo = Stderr::kPassedThrough);
    // One line of the child's stdout, without its newline, in `*line`; false at its end or after
    // `timeout`.
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
    int Out() const { return m_out; }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }
    // SIGKILL and wait; nothing when not running.
    void Kill();
    // Sends `signal` and leaves the child to end on its own; nothing when not running.
    void Signal(int signal);
    // Waits for the child to end: its exit code, or -1 when a signal ended it.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Processor seconds (user and system) that process `pid` has used so far, from /proc; NaN when
// it is gone.
double ProcessorSecondsOf(pid_t pid);

}  // namespace sluice::process

#endif  // SLUICE_TESTS_SUPPORT_CHILDPROCESS_H
