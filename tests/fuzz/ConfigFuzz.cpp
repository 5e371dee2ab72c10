// Any bytes as the text of a config file, through the plugin manager's parser. Asserted for
// every input:
//   - the result agrees with a plain reading of the format as PluginManager.h states it (a
//     second, independent implementation below): the same entries, or the same malformed line;
//   - a failed parse has no entries and a reason; every entry has a trimmed, non-empty name
//     without '=' and a trimmed, non-empty path, and its line number is in the text;
//   - the line ends do not matter: LF or CRLF, with or without a final newline.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pluginmanager/ConfigParser.h"

namespace {

using pluginmanager::ConfigEntry;
using pluginmanager::ParseConfig;
using pluginmanager::ParsedConfig;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsPluginsSection(std::string_view name) {
    static constexpr std::string_view kPlugins = "plugins";
    if (name.size() != kPlugins.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPlugins[i])
            return false;
    }
    return true;
}

// The format, read line by line as the header describes it.
struct Expected {
    std::vector<ConfigEntry> entries;
    size_t errorLine = 0;
};

Expected ReadAsDocumented(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Expected out;
    bool inPlugins = false;
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool hasNul = line.find('\0') != std::string_view::npos;
        line = Trim(line);
        bool malformed = hasNul;
        if (!malformed && !line.empty() && line[0] != ';' && line[0] != '#') {
            if (line[0] == '[') {
                malformed = line.back() != ']';
                if (!malformed)
                    inPlugins = IsPluginsSection(Trim(line.substr(1, line.size() - 2)));
            } else if (inPlugins) {
                const size_t equals = line.find('=');
                const std::string_view name =
                    equals == std::string_view::npos ? "" : Trim(line.substr(0, equals));
                const std::string_view path =
                    equals == std::string_view::npos ? "" : Trim(line.substr(equals + 1));
                malformed = name.empty() || path.empty();
                if (!malformed)
                    out.entries.push_back({std::string(name), std::string(path), number});
            }
        }
        if (malformed) {
            out.entries.clear();
            out.errorLine = number;
            return out;
        }
    }
    return out;
}

bool SameEntries(const std::vector<ConfigEntry>& a, const std::vector<ConfigEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].path != b[i].path || a[i].line != b[i].line)
            return false;
    }
    return true;
}

void CheckShape(const ParsedConfig& parsed, std::string_view text) {
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';
    if (parsed.errorLine != 0) {
        Check(parsed.entries.empty(), "a malformed file gives no entries");
        Check(parsed.errorReason != nullptr && *parsed.errorReason != '\0', "a reason is given");
        Check(parsed.errorLine <= lines, "the malformed line is in the text");
        return;
    }
    size_t previous = 0;
    for (const ConfigEntry& e : parsed.entries) {
        Check(!e.name.empty() && !e.path.empty(), "names and paths are not empty");
        Check(!IsBlank(e.name.front()) && !IsBlank(e.name.back()), "names are trimmed");
        Check(!IsBlank(e.path.front()) && !IsBlank(e.path.back()), "paths are trimmed");
        Check(e.name.find('=') == std::string::npos, "a name ends at the first '='");
        Check(e.name.find_first_of(std::string("\n\0", 2)) == std::string::npos &&
                  e.path.find_first_of(std::string("\n\0", 2)) == std::string::npos,
              "no newline or NUL in an entry");
        Check(e.line > previous && e.line <= lines, "entries come in line order");
        previous = e.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedConfig parsed = ParseConfig(text);
    CheckShape(parsed, text);

    const Expected expected = ReadAsDocumented(text);
    Check(parsed.errorLine == expected.errorLine, "the malformed line is the documented one");
    Check(SameEntries(parsed.entries, expected.entries), "the entries are the documented ones");

    // The same text with CRLF line ends, and with a final newline, reads the same. (A text with
    // a CR of its own would change meaning, so only texts without one are converted.)
    if (text.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const ParsedConfig again = ParseConfig(crlf);
        Check(again.errorLine == parsed.errorLine && SameEntries(again.entries, parsed.entries),
              "CRLF reads as LF");
    }
    if (!text.empty() && text.back() != '\n') {
        const ParsedConfig again = ParseConfig(std::string(text) + "\n");
        Check(again.errorLine == parsed.errorLine && SameEntries(again.entries, parsed.entries),
              "a final newline changes nothing");
    }
    return 0;
}
