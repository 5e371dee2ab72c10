// ReportOutputWindows.cpp - a duplicate of the C runtime's descriptor 1 for the report, stderr's
// put in its place, and the process's standard output handle made stderr's too, for a plugin
// that writes to the handle or whose own runtime reads it when it starts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "ReportOutputSystem.h"

namespace sluice::probe {

FILE* MoveStdoutAside() {
    const int kept = _dup(1);
    if (kept < 0) {
        return nullptr;  // no stdout to keep: nothing of a plugin's can reach it either
    }
    FILE* report = _fdopen(kept, "w");
    if (report == nullptr) {
        _close(kept);
        return nullptr;
    }
    _dup2(2, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return report;
}

}  // namespace sluice::probe
