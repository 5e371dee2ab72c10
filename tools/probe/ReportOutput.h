// ReportOutput.h - the probe's report has stdout to itself. Plugins run in the probe (their
// start, and every check with --no-isolate), and what they print on stdout would come before the
// report, or inside it, and break a --json that a script reads. So the probe sets stdout aside
// for the report before any plugin runs, and from then on the process's stdout, at the C
// runtime's level and the system's, is its stderr. ReportOutputPosix.cpp and
// ReportOutputWindows.cpp hold each system's way (ReportOutputSystem.h).
#ifndef SLUICE_TOOLS_PROBE_REPORTOUTPUT_H
#define SLUICE_TOOLS_PROBE_REPORTOUTPUT_H

#include <string>

namespace sluice::probe {

// Keeps the stdout the probe was given for the report, and points stdout at stderr. Once, before
// any plugin is loaded.
void SetReportOutputAside();

// Writes `text` to the report's stdout (stdout itself before SetReportOutputAside). What a
// plugin left in the C runtime's stdout buffer is flushed first, to stderr.
void WriteReport(const std::string& text);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_REPORTOUTPUT_H
