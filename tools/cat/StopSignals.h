// StopSignals.h - how sluice-cat hears that it should stop: SIGINT and SIGTERM on POSIX
// (StopSignalsPosix.cpp), Ctrl-C, Ctrl-Break and the console closing on Windows
// (StopSignalsWindows.cpp); the build compiles the one of its system.
#ifndef SLUICE_TOOLS_CAT_STOPSIGNALS_H
#define SLUICE_TOOLS_CAT_STOPSIGNALS_H

#include <csignal>

namespace sluice::cat {

// 0 until the first stop request, then its signal number (on Windows SIGINT for Ctrl-C,
// SIGTERM for Ctrl-Break and the console closing).
extern volatile sig_atomic_t g_stopSignal;

// The first request asks for a clean stop; a second one, while stopping takes its time, ends
// the process the ordinary way.
void InstallStopSignals();

// Readies stdout for payloads. A closed stdout must give the write-failed code, not kill the
// process (POSIX: SIGPIPE ignored); payloads and messages pass byte for byte (Windows: stdout
// and stderr in binary mode).
void PrepareOutput();

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_STOPSIGNALS_H
