// LinesBelowError.cpp - the manager's own parser run again with each malformed line blanked, so
// that sections, comments and trimming are read exactly as it reads them.
#include "LinesBelowError.h"

#include <string>

namespace sluice::probe {
namespace {

// A file of nothing but malformed lines would be parsed once per line: past this many the rest
// is left unlisted.
constexpr size_t kMostBlanked = 256;

// Empties line `number` (from 1) of `text`, keeping its line end so that the lines below keep
// their numbers.
void BlankLine(std::string* text, size_t number) {
    size_t start = 0;
    for (size_t line = 1; line < number && start != std::string::npos; ++line) {
        start = text->find('\n', start);
        start = start == std::string::npos ? start : start + 1;
    }
    if (start == std::string::npos) {
        return;
    }
    const size_t end = text->find('\n', start);
    text->erase(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::vector<pluginmanager::ConfigEntry> EntriesBelowError(
    std::string_view text, const pluginmanager::ParsedConfig& config) {
    std::vector<pluginmanager::ConfigEntry> below;
    if (config.errorLine == 0) {
        return below;
    }
    std::string mended(text);
    pluginmanager::ParsedConfig parsed = config;
    for (size_t blanked = 0; parsed.errorLine != 0 && blanked < kMostBlanked; ++blanked) {
        BlankLine(&mended, parsed.errorLine);
        parsed = pluginmanager::ParseConfig(mended);
    }
    const std::vector<pluginmanager::ConfigEntry>& entries =
        parsed.errorLine != 0 ? parsed.entriesAboveError : parsed.entries;
    for (const pluginmanager::ConfigEntry& entry : entries) {
        if (entry.line > config.errorLine) {
            below.push_back(entry);
        }
    }
    return below;
}

}  // namespace sluice::probe
