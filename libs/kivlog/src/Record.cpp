// Record.cpp - the text of a record: time, level, tag and message, escaped and cut.
#include "Record.h"

#include <cstdio>
#include <cstring>

namespace kivlog {
namespace {

constexpr char kNull[] = "(null)";
constexpr char kFormatError[] = "(format error)";

// Tab stays readable in the message; every other control byte, and the escape character
// itself, is hidden so that one record stays one line and the escaping can be undone.
bool NeedsEscape(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f || c == '\\';
}

// The tag is one field of the line: a blank in it would end it early.
bool NeedsEscapeInField(unsigned char c) {
    return NeedsEscape(c) || c == ' ' || c == '\t';
}

}  // namespace

void RecordBuffer::Put(char c) {
    if (m_size < sizeof m_data) {
        m_data[m_size++] = c;
    }
}

void RecordBuffer::Append(const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        Put(text[i]);
    }
}

void RecordBuffer::AppendEscaped(const char* text, size_t size) {
    AppendEscapedIf(text, size, NeedsEscape);
}

void RecordBuffer::AppendEscapedField(const char* text, size_t size) {
    AppendEscapedIf(text, size, NeedsEscapeInField);
}

void RecordBuffer::AppendEscapedIf(const char* text, size_t size,
                                   bool (*needsEscape)(unsigned char)) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needsEscape(c)) {
            Put(text[i]);
            continue;
        }
        const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
        Append(escaped, sizeof escaped);
    }
}

// ISO-8601 in UTC, so records of hosts in different zones sort together. The text up to the
// seconds is kept per thread and rebuilt only when the second changes: formatting the date was
// half the cost of a record.
void RecordBuffer::AppendTime(const timespec& now) {
    constexpr size_t kSecondsLength = 19;  // "2026-12-23T02:19:53"
    thread_local time_t cachedSecond = -1;
    thread_local char cachedText[kSecondsLength + 1];
    if (now.tv_sec != cachedSecond) {
        struct tm utc;
        if (gmtime_r(&now.tv_sec, &utc) == nullptr) {
            std::memset(&utc, 0, sizeof utc);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        std::memcpy(cachedText, text, kSecondsLength);
        cachedText[kSecondsLength] = '\0';
        cachedSecond = now.tv_sec;
    }
    Append(cachedText, std::strlen(cachedText));
    const int millis = static_cast<int>(now.tv_nsec / 1000000);
    const char tail[] = {'.', static_cast<char>('0' + millis / 100),
                         static_cast<char>('0' + millis / 10 % 10),
                         static_cast<char>('0' + millis % 10), 'Z'};
    Append(tail, sizeof tail);
}

void RecordBuffer::AppendLevel(int level) {
    if (level >= 0 && level <= 9) {
        Put(static_cast<char>('0' + level));
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", level);
    Append(text, std::strlen(text));
}

void BuildRecord(RecordBuffer& buffer, const timespec& now, int level, const char* tag,
                 const char* format, va_list args) {
    if (tag == nullptr) {
        tag = kNull;
    }
    // One byte more than the limit tells a message of exactly the limit from a longer one.
    char message[KIVLOG_MAX_MESSAGE + 1];
    int formatted = 0;
    if (format == nullptr) {
        formatted = std::snprintf(message, sizeof message, "%s", kNull);
    } else {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        formatted = std::vsnprintf(message, sizeof message, format, args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    }
    if (formatted < 0) {
        formatted = std::snprintf(message, sizeof message, "%s", kFormatError);
    }
    const bool cut = formatted > KIVLOG_MAX_MESSAGE;
    const size_t messageSize = cut ? KIVLOG_MAX_MESSAGE : static_cast<size_t>(formatted);

    buffer.AppendTime(now);
    buffer.Append(" ", 1);
    buffer.AppendLevel(level);
    buffer.Append(" ", 1);
    buffer.AppendEscapedField(tag, strnlen(tag, KIVLOG_MAX_TAG));
    buffer.Append(" ", 1);
    buffer.AppendEscaped(message, messageSize);
    if (cut) {
        buffer.Append(KIVLOG_CUT_MARK, kCutMarkSize);
    }
    buffer.Append("\n", 1);
}

}  // namespace kivlog
