// ProbeReport.h - sluice-probe's findings as text for people and as JSON for scripts.
#ifndef SLUICE_TOOLS_PROBE_PROBEREPORT_H
#define SLUICE_TOOLS_PROBE_PROBEREPORT_H

#include <string>
#include <vector>

#include "LibraryStart.h"
#include "Verdict.h"
#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

struct ProbeFindings {
    std::string configPath;
    pluginmanager::ParsedConfig config;
    std::vector<LineReport> lines;
    StartRecords start;
    bool allServed = false;
};

std::string ProbeText(const ProbeFindings& findings);
std::string ProbeJson(const ProbeFindings& findings);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_PROBEREPORT_H
