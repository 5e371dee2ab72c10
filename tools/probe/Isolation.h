// Isolation.h - a plugin library checked in a child process first. Loading a library runs its
// constructors, and starting it runs its Sluice_Init: a library that crashes, hangs or calls exit
// there takes the child with it, not the probe, which names what happened and goes on.
#ifndef SLUICE_TOOLS_PROBE_ISOLATION_H
#define SLUICE_TOOLS_PROBE_ISOLATION_H

#include <string>

#include "PluginCheck.h"

namespace sluice::probe {

enum class Misbehaviour {
    kNone,
    kCrashed,      // a signal ended the child
    kHung,         // no end within the time limit: the child was killed
    kExited,       // the library ended the process itself (exit, _exit)
    kLeftRunning,  // the check ended, but a process the plugin started still ran: it was killed
                   // with the check's process group (or job, on Windows)
};

struct IsolatedCheck {
    PluginCheck check;  // what the child found; only when it misbehaved not
    Misbehaviour misbehaviour = Misbehaviour::kNone;
    std::string step;       // the step it misbehaved in: "loading", "Sluice_Init", ...; for
                            // kLeftRunning the one at whose end the process was first seen
    int signal = 0;         // kCrashed
    int exitCode = 0;       // kExited
    double timeLimit = 0;   // kHung: seconds
    std::string isolation;  // empty, or why the check ran in the probe itself (no child)
};

// Checks `path` as CheckPlugin does, and starts and stops it once, all in a child process that
// gets `timeLimit` seconds. The child and whatever it starts share a process group (a job on
// Windows) of their own, which is killed whole when the check ends: a process the plugin leaves
// running is named, and outlives no check. Without a child (fork failed) the check runs in this
// process, without the start and stop, and `isolation` says so.
// With `streamUrl`, a stream of the started plugin is tried too (CheckPlugin).
IsolatedCheck CheckIsolated(const std::string& path, double timeLimit,
                            const std::string& streamUrl = std::string());

// How a checking child ended, as each system tells it.
struct ChildEnd {
    bool ended = false;        // false: the time limit ran out and it was killed
    bool crashed = false;      // a signal (POSIX) or an unhandled exception (Windows) ended it
    int code = 0;              // the signal or exception when crashed, else its exit status
    bool leftRunning = false;  // once it ended, a process it started was still running
};

// The check run in this process instead, without the start and stop, and `why` said.
IsolatedCheck CheckedInTheProbe(const std::string& path, const std::string& why);

// What the child wrote (`text`) and how it ended, as the result of CheckIsolated.
IsolatedCheck JudgeChild(const std::string& text, const ChildEnd& end, double timeLimit);

// "SIGSEGV (Segmentation fault)"; on Windows, the exception code that ended the child,
// "exception 0xC0000005 (access violation)".
std::string SignalText(int signal);

// Where the child is the probe started again (Windows, which has no fork): when the command line
// asks for one library's check, runs it, writes it to the parent and ends the process. Returns
// false, doing nothing, for any other command line, and always on POSIX.
bool RunChildCheckIfAsked(int argc, char** argv);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_ISOLATION_H
