// IsolationWindows.cpp - no child process yet on Windows: the check runs in the probe itself,
// without starting the plugin, and says so. A child would be the probe started again for one
// library (CreateProcessW), its report on a pipe, and WaitForSingleObject with the time limit.
#include "Isolation.h"

namespace sluice::probe {

std::string SignalText(int signal) {
    return "exception " + std::to_string(signal);
}

IsolatedCheck CheckIsolated(const std::string& path, double /*timeLimit*/) {
    IsolatedCheck result;
    result.isolation = "no child processes on Windows yet, so the plugin was not started";
    result.check = CheckPlugin(path);
    return result;
}

}  // namespace sluice::probe
