// ReportOutput.cpp - the report's own stdout, kept once and written to.
#include "ReportOutput.h"

#include <cstdio>

#include "ReportOutputSystem.h"

namespace sluice::probe {
namespace {

FILE* g_report = nullptr;  // the stdout the probe was given; null: stdout itself

}  // namespace

void SetReportOutputAside() {
    std::fflush(stdout);
    g_report = MoveStdoutAside();
}

void WriteReport(const std::string& text) {
    std::fflush(stdout);
    FILE* to = g_report != nullptr ? g_report : stdout;
    std::fputs(text.c_str(), to);
    std::fflush(to);
}

}  // namespace sluice::probe
