// ProbeReport.h - sluice-probe's findings as text for people (a list of the config's lines, or
// the detail of one name) and as JSON for scripts.
#ifndef SLUICE_TOOLS_PROBE_PROBEREPORT_H
#define SLUICE_TOOLS_PROBE_PROBEREPORT_H

#include <string>
#include <vector>

#include "LibraryStart.h"
#include "LogVerbosity.h"
#include "Verdict.h"
#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

struct ProbeFindings {
    std::string configPath;
    pluginmanager::ParsedConfig config;
    std::vector<LineReport> lines;
    StartRecords start;
    bool tried = false;           // --try: start.tries holds one stream try per served name
    bool allServed = false;       // of the lines reported: served, and with a stream when tried
    bool isolated = false;        // each line was checked in a child process
    std::vector<size_t> leftOut;  // config lines the start went without: they misbehaved
};

// How much of the findings the text shows: with `brief` (-q), only the lines that are not served
// and the tally; the start's records from level `recordLevel` up (tools::kLogNone: none, and a
// sentence of how many there are).
struct TextView {
    bool brief = false;
    int recordLevel = tools::kLogNone;
};

// A config name, or the NAME asked about, as the probe shows it: a URL's password hidden (a
// name is no URL, but one typed or listed by mistake may hold a login), and control bytes as
// \xNN.
std::string ShownName(const std::string& name);

// Without a name: one line per config line (line, name, verdict, library), then the start and
// the tally.
std::string ProbeList(const ProbeFindings& findings, const TextView& view);
// Everything about the lines of `name`: library, entry points, verdict, stream; the start.
std::string ProbeDetail(const ProbeFindings& findings, const std::string& name,
                        const TextView& view);
// One JSON object: the lines of `name`, or every line when `name` is empty; every record of
// the start.
std::string ProbeJson(const ProbeFindings& findings, const std::string& name);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_PROBEREPORT_H
