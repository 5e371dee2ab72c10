// kivlog.cpp - the exported call: level filter, sink choice (the file, or stderr when it fails),
// one write per record. The system's side of the sinks is in Sink.h.
#include "kivlog.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Record.h"
#include "Sink.h"

namespace {

// Warnings and errors: a client that links the library hears of trouble, not of every load.
constexpr int kDefaultLevel = KIVLOG_DEFAULT_LEVEL;
constexpr char kOwnTag[] = "kivlog";

// The KIVLOG_LEVEL value last told to be unparsable, cut to its size: each such value is told
// once, not at every record, as is each KIVLOG_FILE that cannot be written (FileSink).
std::mutex g_badLevelLock;
char g_badLevelTold[64] = {};  // guarded by g_badLevelLock

// Whether `text` is a value not told yet; it counts as told from now on.
bool FirstTimeBad(const char* text) {
    std::lock_guard<std::mutex> guard(g_badLevelLock);
    if (std::strncmp(text, g_badLevelTold, sizeof g_badLevelTold - 1) == 0) {
        return false;
    }
    std::strncpy(g_badLevelTold, text, sizeof g_badLevelTold - 1);
    return true;
}

// KIVLOG_LEVEL, read at each record so a running process can be turned up or down. A value
// that is not a whole number in int's range gives the default and sets *bad.
int MinimumLevel(const char** bad) {
    const char* text = std::getenv("KIVLOG_LEVEL");
    if (text == nullptr || *text == '\0') {
        return kDefaultLevel;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        *bad = text;
        return kDefaultLevel;
    }
    return static_cast<int>(value);
}

// A record of the log library's own, about its settings.
void BuildOwnRecord(kivlog::RecordBuffer* buffer, const timespec& now, const char* format, ...)
    KIVLOG_PRINTF_CHECK(3, 4);

void BuildOwnRecord(kivlog::RecordBuffer* buffer, const timespec& now, const char* format, ...) {
    va_list args;
    va_start(args, format);
    kivlog::BuildRecord(*buffer, now, KIVLOG_LEVEL_WARNING, kOwnTag, format, args);
    va_end(args);
}

// Out of line, as is ReportBadLevel: the buffer of a report sits on the stack only when one is
// written.
__attribute__((noinline)) void ReportUnwritable(const timespec& now, int error) {
    char path[1040];
    kivlog::LogFileName(path, sizeof path);
    char text[256];
    const char* reason = kivlog::ErrorText(error, text, sizeof text);
    kivlog::RecordBuffer report;
    BuildOwnRecord(&report, now, "KIVLOG_FILE=%.1024s cannot be written (%s): records go to stderr",
                   path, reason);
    kivlog::WriteToStderr(report.Data(), report.Size());
}

// The records go to stderr when KIVLOG_FILE is unset or cannot be written: a record that
// vanishes is worse than one in the wrong place.
int WriteToSink(const timespec& now, const char* data, size_t size) {
    kivlog::FileWrite file;
    if (!kivlog::WriteToLogFile(now.tv_sec, data, size, &file)) {
        return kivlog::WriteToStderr(data, size);
    }
    if (file.written >= 0) {
        return file.written;
    }
    if (file.report) {
        ReportUnwritable(now, file.error);
    }
    return kivlog::WriteToStderr(data, size);
}

__attribute__((noinline)) void ReportBadLevel(const char* text) {
    const timespec now = kivlog::Now();
    kivlog::RecordBuffer report;
    BuildOwnRecord(&report, now,
                   "KIVLOG_LEVEL=%.64s is not a whole number: records of level %d and up are shown",
                   text, kDefaultLevel);
    WriteToSink(now, report.Data(), report.Size());
}

}  // namespace

extern "C" int kivlog_write(int level, const char* tag, const char* format, ...) {
    try {
        const char* badLevel = nullptr;
        const int minimum = MinimumLevel(&badLevel);
        if (badLevel != nullptr && FirstTimeBad(badLevel)) {
            ReportBadLevel(badLevel);
        }
        if (level < minimum) {
            return 0;
        }
        const timespec now = kivlog::Now();
        kivlog::RecordBuffer buffer;
        va_list args;
        va_start(args, format);
        kivlog::BuildRecord(buffer, now, level, tag, format, args);
        va_end(args);
        return WriteToSink(now, buffer.Data(), buffer.Size());
    } catch (...) {
        // Nothing here throws today; the net keeps it so if that changes.
        return -1;
    }
}
