/*
 * kivlog.h - the log library (stand-in): one operation, write a record.
 *
 * A record is one line, written with a single write(2) so that records from many threads never
 * interleave:
 *     2026-12-23T02:19:53.123Z 5 StreamError <message>\n
 * (UTC time with milliseconds, level, tag, message). The formatted message is cut at
 * KIVLOG_MAX_MESSAGE bytes, and then ends in KIVLOG_CUT_MARK; the tag is cut at KIVLOG_MAX_TAG
 * bytes, without a mark. Control bytes other than tab (0x00-0x1f and 0x7f), in the message and
 * the tag, are written as \xNN (a newline as \x0a), and so is a backslash (\x5c) so that the
 * escaping can be undone without doubt. In the tag, space and tab are written so too (\x20,
 * \x09): the tag is one field, ended by the first space. Bytes 0x80-0xff pass as they are
 * (UTF-8 stays readable). A null tag or format is written as "(null)"; a format that cannot be
 * expanded as "(format error)".
 *
 * Environment, read at each record:
 *     KIVLOG_LEVEL=n     the lowest level shown: records of level n and up are written, the
 *                        others dropped. Default KIVLOG_DEFAULT_LEVEL, 4: warnings and errors;
 *                        2 shows every record Sluice writes. A value that is not a whole
 *                        number is told once (in a record of tag "kivlog"), and the default
 *                        is used.
 *     KIVLOG_FILE=path   append to that file instead of stderr (created with mode 0600:
 *                        records may carry client URLs). A file that cannot be opened or
 *                        written is told once on stderr, and the records go to stderr until
 *                        it can be; it is tried again at most once a second.
 * Levels used by Sluice: 2 debug, 3 information, 4 warning, 5 error.
 * On Windows a record is one WriteFile to the standard error handle or to the file, which is
 * opened for appending only and takes its folder's access list (a user's own folders are closed
 * to others, as 0600 is); KIVLOG_FILE is read as UTF-16, so a folder of any name works.
 */
#ifndef KIVLOG_H
#define KIVLOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define KIVLOG_MAX_MESSAGE 4096
#define KIVLOG_MAX_TAG 64
#define KIVLOG_CUT_MARK "...[cut]"

#define KIVLOG_LEVEL_DEBUG 2
#define KIVLOG_LEVEL_INFO 3
#define KIVLOG_LEVEL_WARNING 4
#define KIVLOG_LEVEL_ERROR 5
#define KIVLOG_DEFAULT_LEVEL KIVLOG_LEVEL_WARNING

/* On Windows the module that defines the function exports it (the DLL, or a stand-in for it);
 * with mingw-w64 the records are formatted by its C99 printf (gnu_printf), not the system's. */
#if defined(_WIN32) && defined(__GNUC__)
#define KIVLOG_PRINTF_CHECK(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#define KIVLOG_API __declspec(dllexport)
#elif defined(_WIN32)
#define KIVLOG_PRINTF_CHECK(fmt, args)
#define KIVLOG_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KIVLOG_PRINTF_CHECK(fmt, args) __attribute__((format(printf, fmt, args)))
#define KIVLOG_API __attribute__((visibility("default")))
#else
#define KIVLOG_PRINTF_CHECK(fmt, args)
#define KIVLOG_API
#endif

/* Writes one record. Returns the number of bytes written, 0 when the record was filtered out,
 * -1 when it could not be written anywhere (the write to stderr failed too, or was short).
 * Safe from any thread; allocates nothing. */
KIVLOG_API int kivlog_write(int level, const char* tag, const char* format, ...)
    KIVLOG_PRINTF_CHECK(3, 4);

#ifdef __cplusplus
}
#endif

#endif /* KIVLOG_H */
