// ConfigParser.cpp - the INI rules of the config file; see PluginManager.h for the format.
#include "pluginmanager/ConfigParser.h"

#include <utility>

namespace pluginmanager {
namespace {

constexpr std::string_view kPluginsSection = "Plugins";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsComment(std::string_view line) {
    return line[0] == ';' || line[0] == '#';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Section names compare as INI readers compare them: ASCII letters without regard to case.
bool SameSectionName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Takes the next line off `rest`, without its LF and without the CR of a CRLF.
std::string_view TakeLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// The reason a header line is malformed, or null; sets whether [Plugins] starts here.
const char* ParseSectionHeader(std::string_view line, bool* inPlugins) {
    if (line.back() != ']') {
        return "section header without closing ']'";
    }
    *inPlugins = SameSectionName(Trim(line.substr(1, line.size() - 2)), kPluginsSection);
    return nullptr;
}

// The reason an entry line is malformed, or null after adding the entry.
const char* ParseEntry(std::string_view line, size_t number, std::vector<ConfigEntry>* entries) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return "no '=' between name and path";
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view path = Trim(line.substr(equals + 1));
    if (name.empty()) {
        return "empty plugin name";
    }
    if (path.empty()) {
        return "empty library path";
    }
    entries->push_back(ConfigEntry{std::string(name), std::string(path), number});
    return nullptr;
}

// A NUL byte means the file is not text, in whatever section: no line with one is trusted.
const char* ParseLine(std::string_view line, size_t number, bool* inPlugins,
                      std::vector<ConfigEntry>* entries) {
    if (line.find('\0') != std::string_view::npos) {
        return "NUL byte in line";
    }
    line = Trim(line);
    if (line.empty() || IsComment(line)) {
        return nullptr;
    }
    if (line.front() == '[') {
        return ParseSectionHeader(line, inPlugins);
    }
    return *inPlugins ? ParseEntry(line, number, entries) : nullptr;
}

}  // namespace

ParsedConfig ParseConfig(std::string_view text) {
    // Editors on some systems start UTF-8 files with a byte order mark.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    ParsedConfig result;
    bool inPlugins = false;
    for (size_t number = 1; !text.empty(); ++number) {
        const char* reason = ParseLine(TakeLine(text), number, &inPlugins, &result.entries);
        if (reason != nullptr) {
            result.entriesAboveError = std::move(result.entries);
            result.entries.clear();
            result.errorLine = number;
            result.errorReason = reason;
            break;
        }
    }
    return result;
}

}  // namespace pluginmanager
