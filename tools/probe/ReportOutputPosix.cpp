// ReportOutputPosix.cpp - a duplicate of file descriptor 1 for the report, and stderr's
// descriptor put in its place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ReportOutput.h"

namespace sluice::probe {
namespace {

FILE* g_report = nullptr;  // the stdout the probe was given; null: stdout itself

}  // namespace

void SetReportOutputAside() {
    std::fflush(stdout);
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) {
        return;  // no stdout to keep (it was closed): nothing of a plugin's can reach it either
    }
    g_report = ::fdopen(kept, "w");
    if (g_report == nullptr) {
        ::close(kept);
        return;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void WriteReport(const std::string& text) {
    std::fflush(stdout);
    FILE* to = g_report != nullptr ? g_report : stdout;
    std::fputs(text.c_str(), to);
    std::fflush(to);
}

}  // namespace sluice::probe
