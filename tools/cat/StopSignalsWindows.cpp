// StopSignalsWindows.cpp - Ctrl-C, Ctrl-Break and the console closing; stdout in binary.
#include "StopSignals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace sluice::cat {

volatile sig_atomic_t g_stopSignal = 0;

namespace {

// Runs on a thread the system starts for the event. TRUE: handled, the process goes on to stop
// cleanly; FALSE for a second request: the next handler, the system's, ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (g_stopSignal != 0) {
                return FALSE;
            }
            // Ctrl-C interrupts (SIGINT); Ctrl-Break, which reaches a process group, and a
            // closing console terminate (SIGTERM), with their exit codes as on POSIX.
            g_stopSignal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// A process may start with Ctrl-C switched off, passed on from whoever started it; a handler
// of its own takes it back, as a POSIX handler replaces an inherited SIG_IGN.
void InstallStopSignals() {
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Text mode would turn every 0x0a of a payload into 0x0d 0x0a; stderr's lines end as they do
// on POSIX too, so that a reader of the progress sees the same bytes.
void PrepareOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace sluice::cat
