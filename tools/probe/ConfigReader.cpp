// ConfigReader.cpp - the config file's INI rules, as the plugin manager applies them.
#include "ConfigReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sluice::probe {
namespace {

// Collects the plugin entries of an INI text, up to its first malformed line. ReadConfig loads the
// file and passes it to ParseConfig, which cuts it into lines and gives each to ParseLine. The
// inPlugins flag carries the current section from one line to the next. ParseLine returns null
// both for an entry it added and for a line it passed over; a reason text ends the parse and is
// stored with its line number.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds only A to Z, by hand, so the locale has no influence: 'P' is 80, and 80 + 32 is 112, 'p'.
// The size test keeps the index within kPlugins.
bool IsPluginsSection(std::string_view name) {
    constexpr std::string_view kPlugins = "plugins";
    if (name.size() != kPlugins.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
        if (c != kPlugins[i]) {
            return false;
        }
    }
    return true;
}

// For the config /etc/app/a.conf, "lib/x.so" becomes /etc/app/lib/x.so. The parts are only joined:
// a ".." in the path stays there.
std::string Resolve(const std::string& configPath, const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    const size_t slash = configPath.rfind('/');
    return slash == std::string::npos ? "./" + path : configPath.substr(0, slash + 1) + path;
}

// The reason `line` is malformed, or null; adds a [Plugins] entry to *contents.
const char* ParseLine(std::string_view line, size_t number, const std::string& configPath,
                      bool* inPlugins, ConfigContents* contents) {
    // Comes before the comment and section tests, so a NUL byte is an error in those lines too.
    if (line.find('\0') != std::string_view::npos) {
        return "NUL byte in line";
    }
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return nullptr;
    }
    if (line.front() == '[') {
        // Also catches a lone "[", so the header has at least two characters and size() - 2 below
        // cannot wrap around.
        if (line.back() != ']') {
            return "section header without closing ']'";
        }
        *inPlugins = IsPluginsSection(Trim(line.substr(1, line.size() - 2)));
        return nullptr;
    }
    // Must come before the search for '=', since lines of other sections may have any form.
    if (!*inPlugins) {
        return nullptr;
    }
    // Later '=' signs belong to the path: "a = b=c" gives the name "a" and the path "b=c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return "no '=' between name and path";
    }
    ConfigLine entry;
    entry.line = number;
    entry.name = std::string(Trim(line.substr(0, equals)));
    entry.path = std::string(Trim(line.substr(equals + 1)));
    if (entry.name.empty()) {
        return "empty plugin name";
    }
    if (entry.path.empty()) {
        return "empty library path";
    }
    entry.resolved = Resolve(configPath, entry.path);
    contents->plugins.push_back(std::move(entry));
    return nullptr;
}

}  // namespace

ConfigContents ParseConfig(std::string_view text, const std::string& configPath) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    ConfigContents contents;
    bool inPlugins = false;
    // Blank and comment lines are counted too, so the number matches the line in the file.
    for (size_t number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        // Without a further line end, end is npos and substr takes the rest, so an unfinished last
        // line is still parsed.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Trim removes only blanks and tabs, so a '\r' left here would end up in the path or hide
        // a closing ']'.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const char* reason = ParseLine(line, number, configPath, &inPlugins, &contents);
        if (reason != nullptr) {
            contents.errorLine = number;
            contents.errorReason = reason;
            break;  // the lines read so far are still reported, the manager loads none
        }
    }
    return contents;
}

// True means that the file was read, not that it is well formed: a malformed line shows in
// contents->errorLine.
bool ReadConfig(const std::string& configPath, ConfigContents* contents, std::string* error) {
    std::ifstream in(configPath, std::ios::binary);
    if (!in) {
        *error = "cannot read " + configPath + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    *contents = ParseConfig(text.str(), configPath);
    return true;
}

}  // namespace sluice::probe
