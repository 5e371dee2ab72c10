// Sink.h - where records go and the clock that stamps them: SinkPosix.cpp and SinkWindows.cpp,
// of which the build compiles the one of its system.
#ifndef KIVLOG_SINK_H
#define KIVLOG_SINK_H

#include <cstddef>
#include <ctime>

namespace kivlog {

// The time now, UTC, as seconds and nanoseconds since 1970.
timespec Now();

// Writes one whole record with a single write, so that records of many threads never
// interleave: to the file KIVLOG_FILE names (appended; created readable by its owner only) or,
// when it is unset or empty, to stderr. `second` is the record's time, for the once-a-second
// check that the path still leads to the open file. Returns `size`, or -1 when the file would
// not open or the write failed or was short. Allocates nothing.
int WriteToSink(time_t second, const char* data, size_t size);

}  // namespace kivlog

#endif  // KIVLOG_SINK_H
