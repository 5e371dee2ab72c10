// kivlog.cpp - the exported call: level filter, sink choice, one write(2) per record.
#include "kivlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "Record.h"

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

// A short write is a failure: half a record must not be taken for a whole one.
int WriteOnce(int fd, const char* data, size_t size) {
    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(size) ? static_cast<int>(written) : -1;
}

// O_APPEND makes each write land whole at the end, even with other processes appending.
// Opened per record because KIVLOG_FILE is read per record; 0600 as URLs may carry passwords.
int WriteToSink(const char* data, size_t size) {
    const char* path = std::getenv("KIVLOG_FILE");
    if (path == nullptr || *path == '\0') {
        return WriteOnce(STDERR_FILENO, data, size);
    }
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return -1;
    }
    const int result = WriteOnce(fd, data, size);
    ::close(fd);
    return result;
}

}  // namespace

extern "C" int kivlog_write(int level, const char* tag, const char* format, ...) {
    try {
        if (level < MinimumLevel()) {
            return 0;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        kivlog::RecordBuffer buffer;
        va_list args;
        va_start(args, format);
        kivlog::BuildRecord(buffer, now, level, tag, format, args);
        va_end(args);
        return WriteToSink(buffer.Data(), buffer.Size());
    } catch (...) {
        // Nothing here throws today; the net keeps it so if that changes.
        return -1;
    }
}
