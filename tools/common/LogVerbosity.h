// LogVerbosity.h - how many of the library's log records a tool's user sees. The tool's own
// sentence says what happened; the records, with their tags and source lines, are for whoever
// asks: with -v, with KIVLOG_LEVEL, or in the file KIVLOG_FILE names.
#ifndef SLUICE_TOOLS_COMMON_LOGVERBOSITY_H
#define SLUICE_TOOLS_COMMON_LOGVERBOSITY_H

namespace sluice::tools {

// The log library's levels (kivlog.h), and one above them all that lets no record through.
constexpr int kLogDebug = 2;
constexpr int kLogInfo = 3;
constexpr int kLogWarning = 4;  // the log library's own default
constexpr int kLogError = 5;
constexpr int kLogNone = kLogError + 1;

// The lowest level of the records the user asked to see: KIVLOG_LEVEL when the user set it
// (a value that is no whole number means the log library's default, as there), else kLogInfo
// for one -v and kLogDebug for two or more; kLogNone when nobody asked for records.
int AskedLogLevel(int verbose);

// Sets KIVLOG_LEVEL for the library in this process and the tool's children, before the
// library starts: the user's own setting stays; -v shows records from information up, -vv also
// debug; without either, none reach the terminal, while a KIVLOG_FILE of the user's gets the
// log library's default. Gives AskedLogLevel(verbose).
int SetLogVerbosity(int verbose);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_COMMON_LOGVERBOSITY_H
