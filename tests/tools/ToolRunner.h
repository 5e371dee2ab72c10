// ToolRunner.h - runs a tool as a subprocess and captures what a user would see: its stdout,
// its stderr and how it ended. The tool never waits on the test: stdin is /dev/null, and a run
// that outlives its time limit is killed and reported as timed out.
#ifndef SLUICE_TESTS_TOOLS_TOOLRUNNER_H
#define SLUICE_TESTS_TOOLS_TOOLRUNNER_H

#include <csignal>
#include <string>
#include <vector>

namespace sluice::test {

enum class StdoutMode {
    kCapture,        // read it all
    kClosed,         // fd 1 closed before the tool starts
    kReadThenClose,  // read `readLimit` bytes, then close the reading end
    kNeverRead,      // a pipe that nobody reads, so it fills up
};

struct ToolRun {
    std::vector<std::string> args;  // args[0] is the executable
    std::string cwd;                // empty: the test's own
    std::vector<std::string> env;   // "NAME=value", set for the tool alone, over the test's own
    StdoutMode stdoutMode = StdoutMode::kCapture;
    size_t readLimit = 0;
    std::string interruptWhenStderrHas;  // `interruptSignal` once stderr contains this text
    int interruptSignal = SIGINT;
    double timeoutSeconds = 60;
};

struct ToolResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
};

ToolResult RunTool(const ToolRun& run);

// Whether process `pid` still runs: it exists and has not ended (a zombie has).
bool ProcessRuns(long pid);

}  // namespace sluice::test

#endif  // SLUICE_TESTS_TOOLS_TOOLRUNNER_H
