// StopSignalsPosix.cpp - SIGINT and SIGTERM, and SIGPIPE ignored.
#include "StopSignals.h"

#include <signal.h>

namespace sluice::cat {

volatile sig_atomic_t g_stopSignal = 0;

namespace {

// The first SIGINT or SIGTERM asks for a clean stop; a second one, while stopping takes its
// time, ends the process the ordinary way.
void OnStopSignal(int signal) {
    if (g_stopSignal != 0) {
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    g_stopSignal = signal;
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void PrepareOutput() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sluice::cat
