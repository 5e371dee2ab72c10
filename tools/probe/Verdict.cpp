// Verdict.cpp - the library's rules applied to each checked line.
#include "Verdict.h"

#include <map>

namespace sluice::probe {

std::vector<LineReport> JudgeLines(const ConfigContents& contents) {
    std::vector<LineReport> reports;
    // The library files a name for the first line that opens and has every required entry;
    // a later line of that name is started but never served.
    std::map<std::string, size_t> owners;
    for (const ConfigLine& line : contents.plugins) {
        LineReport report;
        report.config = line;
        report.check = CheckPlugin(line.resolved);
        if (report.check.failure != OpenFailure::kNone) {
            report.verdict = Verdict::kNotLoaded;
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

}  // namespace sluice::probe
