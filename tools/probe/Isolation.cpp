// Isolation.cpp - what a checking child's end means, the same on every system.
#include "Isolation.h"

#include "CheckWire.h"

namespace sluice::probe {

// Runs the library's code in this process, so a crash there ends the probe as well. `misbehaviour`
// stays kNone.
IsolatedCheck CheckedInTheProbe(const std::string& path, const std::string& why) {
    IsolatedCheck result;
    result.isolation = why;
    result.check = CheckPlugin(path);
    return result;
}

// The order of the tests matters: a child that was killed or crashed also lacks its report, and
// would otherwise count as kExited.
IsolatedCheck JudgeChild(const std::string& text, const ChildEnd& end, double timeLimit) {
    IsolatedCheck result;
    const ChildText parsed = ParseChildText(text);
    result.step = parsed.step;
    if (!end.ended) {
        result.misbehaviour = Misbehaviour::kHung;
        result.timeLimit = timeLimit;
    } else if (end.crashed) {
        result.misbehaviour = Misbehaviour::kCrashed;
        result.signal = end.code;
    } else if (!parsed.complete || end.code != 0) {
        // A library calling exit(0) lands here too: the status is 0, but the report is missing.
        result.misbehaviour = Misbehaviour::kExited;
        result.exitCode = end.code;
    } else if (end.leftRunning) {
        result.misbehaviour = Misbehaviour::kLeftRunning;
        result.step = parsed.spawnedIn.empty() ? parsed.step : parsed.spawnedIn;
    } else {
        result.check = parsed.check;
    }
    return result;
}

}  // namespace sluice::probe
