// LogRecords.h - the log library's records read back: one line "<UTC time> <level> <tag>
// <message>" per record, in a file that KIVLOG_FILE names.
#ifndef SLUICE_TESTS_SUPPORT_LOGRECORDS_H
#define SLUICE_TESTS_SUPPORT_LOGRECORDS_H

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "TestSystem.h"

namespace sluice::test {

// Whole lines only: a last line without its newline is returned with `complete` false.
inline std::vector<std::string> SplitLines(const std::string& text, bool* complete = nullptr) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (complete != nullptr) {
        *complete = start == text.size();
    }
    if (start != text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

struct Record {
    std::string time;
    int level = 0;
    std::string tag;
    std::string message;
};

// Parses "2026-12-23T02:19:53.123Z <level> <tag> <message>"; false unless every part is there.
// Hand-written: std::regex recurses per character and overflows on 16 KiB lines.
inline bool ParseRecord(const std::string& line, Record* record) {
    static const char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ ";
    const size_t timeSize = sizeof kShape - 2;
    if (line.size() < sizeof kShape - 1) {
        return false;
    }
    for (size_t i = 0; i < sizeof kShape - 1; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) {
            return false;
        }
    }
    const size_t levelEnd = line.find(' ', timeSize + 1);
    if (levelEnd == std::string::npos) {
        return false;
    }
    const size_t tagEnd = line.find(' ', levelEnd + 1);
    if (tagEnd == std::string::npos) {
        return false;
    }
    const std::string level = line.substr(timeSize + 1, levelEnd - timeSize - 1);
    if (level.empty() || level.find_first_not_of("-0123456789") != std::string::npos) {
        return false;
    }
    record->time = line.substr(0, timeSize);
    record->level = std::stoi(level);
    record->tag = line.substr(levelEnd + 1, tagEnd - levelEnd - 1);
    record->message = line.substr(tagEnd + 1);
    return true;
}

// `text` with the log library's \xNN escapes turned back into their bytes.
inline std::string Unescaped(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3])) != 0) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        bytes += text[i];
    }
    return bytes;
}

// Points KIVLOG_FILE at `path` for its lifetime, and reads the records back. Records of level 3
// (information) and up are kept, where the log library's default keeps only warnings and up.
class LogCapture {
public:
    explicit LogCapture(std::string path) : m_path(std::move(path)) {
        SetEnv("KIVLOG_FILE", m_path);
        SetEnv("KIVLOG_LEVEL", "3");
    }
    ~LogCapture() {
        UnsetEnv("KIVLOG_FILE");
        UnsetEnv("KIVLOG_LEVEL");
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Text() const { return ReadFile(m_path); }
    void Clear() const { DiscardFile(m_path); }

    // Every line as a record; a line that does not parse becomes a record with level 0 and
    // the raw line as message, so that a test sees it.
    std::vector<Record> Records() const {
        std::vector<Record> records;
        for (const std::string& line : SplitLines(Text())) {
            Record record;
            if (!ParseRecord(line, &record)) {
                record = Record{"", 0, "", line};
            }
            records.push_back(record);
        }
        return records;
    }

private:
    std::string m_path;
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_LOGRECORDS_H
