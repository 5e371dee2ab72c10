// kivlog.cpp - the exported call: level filter, then one record to the sink (Sink.h).
#include "kivlog.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "Record.h"
#include "Sink.h"

namespace {

constexpr int kDefaultLevel = KIVLOG_LEVEL_INFO;

// KIVLOG_LEVEL, read at each record so a running process can be turned up or down.
int MinimumLevel() {
    const char* text = std::getenv("KIVLOG_LEVEL");
    if (text == nullptr || *text == '\0') {
        return kDefaultLevel;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return kDefaultLevel;
    }
    return static_cast<int>(value);
}

}  // namespace

extern "C" int kivlog_write(int level, const char* tag, const char* format, ...) {
    try {
        if (level < MinimumLevel()) {
            return 0;
        }
        const timespec now = kivlog::Now();
        kivlog::RecordBuffer buffer;
        va_list args;
        va_start(args, format);
        kivlog::BuildRecord(buffer, now, level, tag, format, args);
        va_end(args);
        return kivlog::WriteToSink(now.tv_sec, buffer.Data(), buffer.Size());
    } catch (...) {
        // Nothing here throws today; the net keeps it so if that changes.
        return -1;
    }
}
