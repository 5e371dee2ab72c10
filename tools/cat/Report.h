// Report.h - sluice-cat's progress line and its summary, as text and as JSON.
#ifndef SLUICE_TOOLS_CAT_REPORT_H
#define SLUICE_TOOLS_CAT_REPORT_H

#include <string>

#include "CatSession.h"

namespace sluice::cat {

// "2.0 MiB" for 2097152; binary units, one decimal from KiB on.
std::string FormatBytes(uint64_t bytes);

// "frames 250  key 5  2.0 MiB  25.0 fps  4.2 Mbit/s  10.0 s": rates over `window` seconds
// from `before` to `now`, elapsed since the start.
std::string ProgressLine(const Stats& now, const Stats& before, double window, double elapsed);

// Everything the summary says.
struct Summary {
    std::string url;
    Stats stats;
    double elapsed = 0;  // seconds from StartStream to the end
    EndReason reason = EndReason::kNone;
    int exitCode = 0;
    std::string error;      // the message of a failure, empty when none
    std::string output;     // the file, "stdout", or empty for --null
    std::string format;     // OutputFormat's name: "mp4", "raw"
    bool replaced = false;  // the file was there before the run and now holds the recording
};

// For stderr: a line of totals and how the run ended, then a line per track, each ending in a
// newline; one line for a run that failed before it streamed.
std::string SummaryText(const Summary& summary);

// One JSON object, no newline.
std::string SummaryJson(const Summary& summary);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_REPORT_H
