// ReportOutputWindows.cpp - a duplicate of the C runtime's descriptor 1 for the report, stderr's
// put in its place, and the process's standard output handle made stderr's too, for a plugin
// that writes to the handle or whose own runtime reads it when it starts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "ReportOutput.h"

namespace sluice::probe {
namespace {

FILE* g_report = nullptr;  // the stdout the probe was given; null: stdout itself

}  // namespace

void SetReportOutputAside() {
    std::fflush(stdout);
    const int kept = _dup(1);
    if (kept < 0) {
        return;  // no stdout to keep: nothing of a plugin's can reach it either
    }
    g_report = _fdopen(kept, "w");
    if (g_report == nullptr) {
        _close(kept);
        return;
    }
    _dup2(2, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

void WriteReport(const std::string& text) {
    std::fflush(stdout);
    FILE* to = g_report != nullptr ? g_report : stdout;
    std::fputs(text.c_str(), to);
    std::fflush(to);
}

}  // namespace sluice::probe
