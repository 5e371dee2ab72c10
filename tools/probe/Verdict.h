// Verdict.h - what the library will make of each config line: served, misbehaving (checked
// alone, it crashed, hung or exited), unreachable, not loaded, of another plugin ABI, refused,
// shadowed by an earlier line of the same name, or not reached (below a malformed line).
#ifndef SLUICE_TOOLS_PROBE_VERDICT_H
#define SLUICE_TOOLS_PROBE_VERDICT_H

#include <string>
#include <vector>

#include "Isolation.h"
#include "PluginCheck.h"
#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

enum class Verdict {
    kServed,       // opens, has entries 1 to 10, and no earlier line of its name is served
    kMisbehaved,   // checked alone, it crashed, hung or ended the process (LineReport says how)
    kUnreachable,  // no URL can name it: it holds a ':' (a URL's protocol ends at the first) or
                   // is only white space
    kNotLoaded,    // the library does not open (PluginCheck::failure says why)
    kOtherAbi,     // built for another major version of the plugin ABI: the manager skips it
    kRefused,      // opens, but lacks a required entry
    kShadowed,     // an earlier line of the same name is served: that one owns the name
    kNotReached,   // below a malformed line: the manager stops reading there, so it is not
                   // checked either
};

struct LineReport {
    pluginmanager::ConfigEntry config;
    std::string resolved;  // the file the manager opens: ResolveLibraryPath of the path
    PluginCheck check;
    bool isolated = false;  // checked in a child process (and started and stopped there)
    IsolatedCheck child;    // how the child ended (its check is in `check`)
    Verdict verdict = Verdict::kNotLoaded;
    size_t shadowedBy = 0;                     // kShadowed: the line that owns the name
    size_t malformedLine = 0;                  // kNotReached: the malformed line above it
    std::vector<std::string> missingRequired;  // kRefused: entries 1 to 10 not the plugin's own
};

// How the lines are checked: in a child process each, with a time limit, or in the probe; and
// whether the child also tries a stream of each line that may serve its name (--try), of every
// name or of `tryName` alone.
struct CheckWay {
    bool isolate = true;
    double timeLimit = 10;  // seconds
    bool tryStreams = false;
    std::string tryName;  // empty: every name
};

// Whether a URL can pick the plugin filed under `name`.
bool IsReachableName(const std::string& name);

// Checks every entry of the config at `configPath` (absolute), in file order. Each library is
// opened and checked, whatever its name.
std::vector<LineReport> JudgeLines(const std::vector<pluginmanager::ConfigEntry>& entries,
                                   const std::string& configPath, const CheckWay& way);

// The lines below the malformed line `malformedLine`, unchecked, as kNotReached.
std::vector<LineReport> NotReachedLines(const std::vector<pluginmanager::ConfigEntry>& entries,
                                        const std::string& configPath, size_t malformedLine);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_VERDICT_H
