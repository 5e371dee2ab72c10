// LogVerbosity.cpp - the tools' choice of the log library's level.
#include "LogVerbosity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "ToolSystem.h"

namespace sluice::tools {
namespace {

// An environment variable that is set and not empty: the log library takes an empty one as
// unset too.
const char* SetValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// KIVLOG_LEVEL as the log library reads it: a whole number in int's range, else its default.
int LevelOf(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return kLogWarning;
    }
    return static_cast<int>(value);
}

}  // namespace

int AskedLogLevel(int verbose) {
    if (const char* level = SetValue("KIVLOG_LEVEL")) {
        return LevelOf(level);
    }
    if (verbose >= 2) {
        return kLogDebug;
    }
    return verbose == 1 ? kLogInfo : kLogNone;
}

int SetLogVerbosity(int verbose) {
    const int asked = AskedLogLevel(verbose);
    if (SetValue("KIVLOG_LEVEL") != nullptr) {
        return asked;
    }
    if (asked != kLogNone) {
        SetEnv("KIVLOG_LEVEL", std::to_string(asked), true);
    } else if (SetValue("KIVLOG_FILE") == nullptr) {
        SetEnv("KIVLOG_LEVEL", std::to_string(kLogNone), true);
    }
    return asked;
}

}  // namespace sluice::tools
