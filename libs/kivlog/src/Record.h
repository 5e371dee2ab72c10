// Record.h - builds the text of one record in a fixed buffer, without allocating.
#ifndef KIVLOG_RECORD_H
#define KIVLOG_RECORD_H

#include <cstdarg>
#include <cstddef>
#include <ctime>

#include "kivlog.h"

namespace kivlog {

// Worst case of one line: every byte of tag and message escaped to four.
constexpr size_t kTimeSize = sizeof "2026-12-23T02:19:53.123Z" - 1;
constexpr size_t kLevelSize = sizeof "-2147483648" - 1;
constexpr size_t kCutMarkSize = sizeof KIVLOG_CUT_MARK - 1;
constexpr size_t kMaxRecord = kTimeSize + 1 + kLevelSize + 1 + 4 * KIVLOG_MAX_TAG + 1 +
                              4 * KIVLOG_MAX_MESSAGE + kCutMarkSize + 1;

// One record's line. Appends never pass the end: kMaxRecord fits every record.
class RecordBuffer {
public:
    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }

    void Append(const char* text, size_t size);
    void AppendEscaped(const char* text, size_t size);
    // As AppendEscaped, and blanks (space, tab) too: for the tag, which is one field.
    void AppendEscapedField(const char* text, size_t size);
    void AppendTime(const timespec& now);
    void AppendLevel(int level);

private:
    void Put(char c);
    void AppendEscapedIf(const char* text, size_t size, bool (*needsEscape)(unsigned char));

    char m_data[kMaxRecord];
    size_t m_size = 0;
};

// Fills `buffer` with the whole line for one record, newline included.
void BuildRecord(RecordBuffer& buffer, const timespec& now, int level, const char* tag,
                 const char* format, va_list args);

}  // namespace kivlog

#endif  // KIVLOG_RECORD_H
