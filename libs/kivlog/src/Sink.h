// Sink.h - the system's side of where records go: the clock that stamps them, stderr, and the
// file KIVLOG_FILE names, kept open between records. SinkPosix.cpp and SinkWindows.cpp; the
// build compiles the one of its system. The policy (which sink, the fallback to stderr, the one
// report of a file that fails) is kivlog.cpp's. Nothing here allocates: a record must get out
// when memory has run out.
#ifndef KIVLOG_SINK_H
#define KIVLOG_SINK_H

#include <cstddef>
#include <ctime>

namespace kivlog {

// The time now, UTC, as seconds and nanoseconds since 1970.
timespec Now();

// One whole record to stderr with a single write: `size`, or -1 when the write failed or was
// short.
int WriteToStderr(const char* data, size_t size);

// What the file did with a record.
struct FileWrite {
    int written = -1;     // the bytes written, or -1 when the file took no record
    int error = 0;        // then the system's error code (errno; GetLastError on Windows)
    bool report = false;  // the first failure since the file last opened, or the path changed
};

// Writes the record with a single write to the file KIVLOG_FILE names (appended; created
// readable by its owner only); false, with nothing written, when KIVLOG_FILE is unset or
// empty. `second` is the record's time: the path is looked at again, for a rotation, at most
// once a second, and a file that would not open is tried again at most once a second.
bool WriteToLogFile(time_t second, const char* data, size_t size, FileWrite* result);

// KIVLOG_FILE as UTF-8 text in `text` (cut to `size`), and the system's words for `error`
// (from FileWrite) in or instead of `buffer`: for the report of a file that fails.
void LogFileName(char* text, size_t size);
const char* ErrorText(int error, char* buffer, size_t size);

}  // namespace kivlog

#endif  // KIVLOG_SINK_H
