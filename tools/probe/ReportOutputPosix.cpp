// ReportOutputPosix.cpp - a duplicate of file descriptor 1 for the report, and stderr's
// descriptor put in its place.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ReportOutputSystem.h"

namespace sluice::probe {

FILE* MoveStdoutAside() {
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) {
        return nullptr;  // no stdout to keep (it was closed): nothing of a plugin's can reach it
                         // either
    }
    FILE* report = ::fdopen(kept, "w");
    if (report == nullptr) {
        ::close(kept);
        return nullptr;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return report;
}

}  // namespace sluice::probe
