// Any bytes as a record's message (and tag), through the log library's formatting. Asserted for
// every input: the record is one line, ends in its only newline, holds no control byte but tab,
// stays within the documented bound, has the documented fields, and undoing the escaping gives
// back exactly the message (cut at the documented limit, with the mark only when it was cut).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Record.h"
#include "kivlog.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

void Build(kivlog::RecordBuffer& buffer, const timespec& now, int level, const char* tag,
           const char* format, ...) {
    va_list args;
    va_start(args, format);
    kivlog::BuildRecord(buffer, now, level, tag, format, args);
    va_end(args);
}

// Undoes the escaping of one field; false if it holds a bare backslash or a bad escape.
bool Unescape(const std::string& field, std::string* out) {
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out->push_back(field[i]);
            continue;
        }
        if (i + 3 >= field.size() || field[i + 1] != 'x')
            return false;
        const char hex[3] = {field[i + 2], field[i + 3], '\0'};
        if (std::strspn(hex, "0123456789abcdef") != 2)
            return false;
        out->push_back(static_cast<char>(std::strtol(hex, nullptr, 16)));
        i += 3;
    }
    return true;
}

}  // namespace

// Input: byte 0 picks the level and the shape, bytes up to the first 0xff are the tag, the
// rest is the message (as a %s argument: it ends at its first NUL, as a C string does).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int level = static_cast<int8_t>(data[0]);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = rest.find('\xff');
    std::string tag = split == std::string::npos ? "StreamError" : rest.substr(0, split);
    tag = tag.c_str();  // a C string: up to its first NUL
    const std::string messageBytes = split == std::string::npos ? rest : rest.substr(split + 1);
    const std::string message = messageBytes.c_str();
    const bool libraryShape = (data[0] & 0x80) != 0;

    const timespec now{1798000000 + data[0], 999999999};
    static kivlog::RecordBuffer* buffer = new kivlog::RecordBuffer;  // too big for the stack
    *buffer = kivlog::RecordBuffer();
    std::string formatted;
    if (libraryShape) {
        Build(*buffer, now, level, tag.c_str(), "<%d>\t<%s>,%s", 42, "Op", message.c_str());
        formatted = "<42>\t<Op>," + message;
    } else {
        Build(*buffer, now, level, tag.c_str(), "%s", message.c_str());
        formatted = message;
    }
    const std::string record(buffer->Data(), buffer->Size());

    Check(record.size() <= kivlog::kMaxRecord, "bounded");
    Check(!record.empty() && record.back() == '\n', "ends in a newline");
    for (size_t i = 0; i + 1 < record.size(); ++i) {
        const auto c = static_cast<unsigned char>(record[i]);
        Check((c >= 0x20 && c != 0x7f) || c == '\t', "no control byte but tab inside the line");
    }

    // Fields: time, level, tag, message.
    Check(record.size() > kivlog::kTimeSize + 1 && record[kivlog::kTimeSize] == ' ', "time field");
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    char time[64];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S.999Z", &utc);  // cut, not rounded up
    Check(record.compare(0, kivlog::kTimeSize, time) == 0, "the time in UTC");
    size_t at = kivlog::kTimeSize + 1;
    const size_t levelEnd = record.find(' ', at);
    Check(
        levelEnd != std::string::npos && record.substr(at, levelEnd - at) == std::to_string(level),
        "the level as given");
    at = levelEnd + 1;
    const std::string shownTag = tag.substr(0, KIVLOG_MAX_TAG);
    std::string escapedTag;
    for (char c : shownTag) {
        const auto u = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
        escapedTag += u <= 0x20 || u == 0x7f || c == '\\' ? escaped : std::string(1, c);
    }
    Check(record.compare(at, escapedTag.size(), escapedTag) == 0, "the tag, escaped and cut");
    at += escapedTag.size();
    Check(record.find(' ', levelEnd + 1) == at, "the tag is one field: its first blank ends it");
    const std::string field = record.substr(at + 1, record.size() - at - 2);

    std::string shown;
    Check(Unescape(field, &shown), "every backslash starts a \\xNN escape");
    const std::string mark = KIVLOG_CUT_MARK;
    const bool cut = shown.size() == KIVLOG_MAX_MESSAGE + mark.size() &&
                     shown.compare(KIVLOG_MAX_MESSAGE, mark.size(), mark) == 0;
    if (formatted.size() > KIVLOG_MAX_MESSAGE) {
        Check(cut && shown.compare(0, KIVLOG_MAX_MESSAGE, formatted, 0, KIVLOG_MAX_MESSAGE) == 0,
              "a long message is its first bytes and the mark");
    } else {
        Check(shown == formatted, "a message within the limit comes back whole");
    }
    return 0;
}
