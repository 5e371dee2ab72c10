// Verdict.cpp - the library's rules applied to each checked line.
#include "Verdict.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "pluginmanager/ConfigPaths.h"

namespace sluice::probe {

// The library takes a URL's protocol as the bytes before its first ':', so a name with one is
// filed but never found. The manager trims blanks; a name of other white space (a vertical tab,
// a form feed) looks empty in every report and is as good as none.
bool IsReachableName(const std::string& name) {
    const bool blank = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
    return !blank && name.find(':') == std::string::npos;
}

std::vector<LineReport> JudgeLines(const std::vector<pluginmanager::ConfigEntry>& entries,
                                   const std::string& configPath, const CheckWay& way) {
    std::vector<LineReport> reports;
    // The library files a name for the first line that opens and has every required entry;
    // a later line of that name is started but never served.
    std::map<std::string, size_t> owners;
    for (const pluginmanager::ConfigEntry& line : entries) {
        LineReport report;
        report.config = line;
        report.resolved = pluginmanager::ResolveLibraryPath(configPath, line.path);
        // A stream only of a line that may own its name, as the library's --try takes them.
        const bool tryStream = way.tryStreams && IsReachableName(line.name) &&
                               (way.tryName.empty() || way.tryName == line.name) &&
                               owners.count(line.name) == 0;
        if (way.isolate) {
            report.child = CheckIsolated(report.resolved, way.timeLimit,
                                         tryStream ? line.name + ":" : std::string());
            report.isolated = report.child.isolation.empty();
            report.check = report.child.check;
        } else {
            report.check = CheckPlugin(report.resolved);
        }
        const Description& d = report.check.description;
        // A library that misbehaves takes any process down that loads it, whatever its name.
        if (report.child.misbehaviour != Misbehaviour::kNone) {
            report.verdict = Verdict::kMisbehaved;
        } else if (!IsReachableName(line.name)) {
            report.verdict = Verdict::kUnreachable;
        } else if (report.check.failure != OpenFailure::kNone) {
            report.verdict = Verdict::kNotLoaded;
        } else if (d.stamped && d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR) {
            report.verdict = Verdict::kOtherAbi;
        } else if (auto owner = owners.find(line.name); owner != owners.end()) {
            report.verdict = Verdict::kShadowed;
            report.shadowedBy = owner->second;
        } else {
            for (size_t i = 0; i < SLUICE_REQUIRED_ENTRY_COUNT; ++i) {
                if (report.check.entries[i].state != EntryState::kPresent) {
                    report.missingRequired.push_back(kEntryNames[i]);
                }
            }
            report.verdict = report.missingRequired.empty() ? Verdict::kServed : Verdict::kRefused;
            if (report.verdict == Verdict::kServed) {
                owners.emplace(line.name, line.line);
            }
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<LineReport> NotReachedLines(const std::vector<pluginmanager::ConfigEntry>& entries,
                                        const std::string& configPath, size_t malformedLine) {
    std::vector<LineReport> reports;
    for (const pluginmanager::ConfigEntry& line : entries) {
        LineReport report;
        report.config = line;
        report.resolved = pluginmanager::ResolveLibraryPath(configPath, line.path);
        report.verdict = Verdict::kNotReached;
        report.malformedLine = malformedLine;
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace sluice::probe
