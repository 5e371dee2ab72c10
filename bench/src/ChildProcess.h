// ChildProcess.h - the programs the cases with real media start: a helper run to its end with
// its output kept, and servers and clients that run beside a case until it kills them.
#ifndef SLUICE_BENCH_CHILDPROCESS_H
#define SLUICE_BENCH_CHILDPROCESS_H

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace sluice_bench {

struct Ran {
    int exitCode = -1;  // -1 when killed or timed out
    std::string out;
    std::string err;
    double wallSeconds = 0;
};

// Runs `argv` (with `env` added to the environment) until it exits or `timeout` passes.
Ran RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
             const std::vector<std::string>& env = {});

// "key value" lines as numbers; lines that are not are skipped.
std::map<std::string, double> KeyValues(const std::string& text);

// A process beside the case: stdout on a pipe (ReadLine, or Out for a reader of its own),
// stderr to /dev/null unless kept; killed (SIGKILL) and reaped when the object goes.
class Child {
public:
    Child() = default;
    ~Child() { Kill(); }
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Start(const std::vector<std::string>& argv, bool keepStderr = false);
    // One line of stdout without its newline; false at its end or after `timeout`.
    bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
    int Out() const { return m_out; }
    pid_t Pid() const { return m_pid; }
    void Kill();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Processor seconds (user and system) that process `pid` has used so far, from /proc; NaN when
// it is gone.
double ProcessorSecondsOf(pid_t pid);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_CHILDPROCESS_H
