// ReportOutputSystem.h - the system's part of setting stdout aside for the report:
// ReportOutputPosix.cpp and ReportOutputWindows.cpp, of which the build compiles the one of its
// system. ReportOutput.cpp keeps what it gives.
#ifndef SLUICE_TOOLS_PROBE_REPORTOUTPUTSYSTEM_H
#define SLUICE_TOOLS_PROBE_REPORTOUTPUTSYSTEM_H

#include <cstdio>

namespace sluice::probe {

// A stream on a duplicate of the process's stdout, with stdout then pointed at stderr; null,
// and stdout left alone, where there is no stdout to keep (it was closed) or no duplicate.
FILE* MoveStdoutAside();

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_REPORTOUTPUTSYSTEM_H
