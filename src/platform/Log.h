// Log.h - the one way the library writes a record.
//
// Every record has the same shape: "<line>\t<operation>," and then the message, where line is the
// source line of the logging statement. The format string reaches the log library whole, so a
// reader can group records by format.
#ifndef SLUICE_PLATFORM_LOG_H
#define SLUICE_PLATFORM_LOG_H

#include "kivlog.h"

#define SLUICE_LOG_LEVEL_INFO 3
#define SLUICE_LOG_LEVEL_ERROR 5
#define SLUICE_LOG_TAG_INFO "StreamInfo"
#define SLUICE_LOG_TAG_ERROR "StreamError"

// SLUICE_LOG_INFO("LoadPlugin", "sluice load plugin, plugin name[%s], ret[%d]", name, ret);
#define SLUICE_LOG_INFO(operation, ...) \
    SLUICE_LOG_RECORD_(SLUICE_LOG_LEVEL_INFO, SLUICE_LOG_TAG_INFO, operation, __VA_ARGS__)
#define SLUICE_LOG_ERROR(operation, ...) \
    SLUICE_LOG_RECORD_(SLUICE_LOG_LEVEL_ERROR, SLUICE_LOG_TAG_ERROR, operation, __VA_ARGS__)

// The message format is the first variadic argument, so it can be glued to the prefix; a GNU
// comma swallow keeps messages without arguments legal.
#define SLUICE_LOG_RECORD_(level, tag, operation, format, ...) \
    static_cast<void>(                                         \
        kivlog_write(level, tag, "<%d>\t<%s>," format, __LINE__, operation, ##__VA_ARGS__))

#endif  // SLUICE_PLATFORM_LOG_H
