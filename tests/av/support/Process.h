// Process.h - child processes for the av tests: servers that run beside a test, and tools run
// to completion with their output captured.
#ifndef SLUICE_TESTS_AV_PROCESS_H
#define SLUICE_TESTS_AV_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sluice::avtest {

struct Finished {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs `argv` until it exits or `timeout` passes (then kills it), with stdout and stderr
// captured and no standard input.
Finished RunToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// A process that runs beside the test, killed at the latest when the object goes, or when the
// thread that started it ends (with the test process, say): start it from a thread that
// outlives it. The process started is the one killed: a wrapper that starts the server as
// its own child (timeout(1), say) would leave the server running.
class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts `argv` with stdout on a pipe that ReadLine reads; stderr is passed through.
    bool Start(const std::vector<std::string>& argv);
    // One line of the child's stdout, without its newline, in `*line`; false at its end or after
    // `timeout`.
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
    // SIGKILL and wait; nothing when not running.
    void Kill();
    // Sends `signal` and leaves the child to end on its own; nothing when not running.
    void Signal(int signal);
    // Waits for the child to end: its exit code, or -1 when a signal ended it.
    int Wait();
    bool Running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// True once something accepts connections on 127.0.0.1:`port`, within `timeout`.
bool WaitListening(int port, std::chrono::milliseconds timeout);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_PROCESS_H
