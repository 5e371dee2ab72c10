// Placeholder: replaced by the real log library.
#include "kivlog.h"

#include <cstdarg>
#include <cstdio>

extern "C" int kivlog_write(int level, const char* tag, const char* format, ...) {
    char message[KIVLOG_MAX_MESSAGE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return std::fprintf(stderr, "%d %s %s\n", level, tag, message);
}
