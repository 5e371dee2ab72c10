// Verdict.h - what the library will make of each config line: served, unreachable, not loaded,
// refused, or shadowed by an earlier line of the same name.
#ifndef SLUICE_TOOLS_PROBE_VERDICT_H
#define SLUICE_TOOLS_PROBE_VERDICT_H

#include <string>
#include <vector>

#include "PluginCheck.h"
#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

enum class Verdict {
    kServed,       // opens, has entries 1 to 10, and no earlier line of its name is served
    kUnreachable,  // no URL can name it: it holds a ':' (a URL's protocol ends at the first) or
                   // is only white space
    kNotLoaded,    // the library does not open (PluginCheck::failure says why)
    kRefused,      // opens, but lacks a required entry
    kShadowed,     // an earlier line of the same name is served: that one owns the name
};

struct LineReport {
    pluginmanager::ConfigEntry config;
    std::string resolved;  // the file the manager opens: ResolveLibraryPath of the path
    PluginCheck check;
    Verdict verdict = Verdict::kNotLoaded;
    size_t shadowedBy = 0;                     // kShadowed: the line that owns the name
    std::vector<std::string> missingRequired;  // kRefused: entries 1 to 10 not the plugin's own
};

// Whether a URL can pick the plugin filed under `name`.
bool IsReachableName(const std::string& name);

// Checks every entry of the config at `configPath` (absolute), in file order. Each library is
// opened and checked, whatever its name.
std::vector<LineReport> JudgeLines(const std::vector<pluginmanager::ConfigEntry>& entries,
                                   const std::string& configPath);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_VERDICT_H
