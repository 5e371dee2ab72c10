// Tests of the config parser alone: which lines become entries, in which order, and which line
// is reported as malformed. The path rules, which differ between systems, are tested in
// config_paths_posix_test.cpp and config_paths_windows_test.cpp.
#include "pluginmanager/ConfigParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using pluginmanager::ConfigEntry;
using pluginmanager::ParseConfig;
using namespace std::string_literals;

// Feeds config texts held in memory to ParseConfig and compares the entries and the error line it
// gives back. Expected mirrors the name, path and line of a ConfigEntry; EntriesOf copies parsed
// entries into it, so that whole lists can be compared with == and printed when they differ. One
// table holds texts that must parse, a second holds texts with a fault and what stood above it,
// and a last test uses very long lines.
struct Expected {
    std::string name;
    std::string path;
    size_t line;
};

// Keeps the order of the entries, since the tests check file order and duplicates too.
std::vector<Expected> EntriesOf(const std::vector<ConfigEntry>& entries) {
    std::vector<Expected> result;
    for (const ConfigEntry& entry : entries) {
        result.push_back(Expected{entry.name, entry.path, entry.line});
    }
    return result;
}

// Lets EXPECT_EQ compare vectors of Expected; the line counts as much as the name and path.
bool operator==(const Expected& a, const Expected& b) {
    return a.name == b.name && a.path == b.path && a.line == b.line;
}

// GoogleTest finds this by argument type and prints an entry as {rtsp = a.so @2} instead of raw
// bytes.
void PrintTo(const Expected& entry, std::ostream* out) {
    *out << "{" << entry.name << " = " << entry.path << " @" << entry.line << "}";
}

TEST(ConfigParserTest, ReadsEntriesOfPluginsInFileOrder) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<Expected> entries;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"comments and blank lines",
         "[Plugins]\n; comment\n# comment\n \t; indented comment\n\n \t \nrtsp = a.so\n",
         {{"rtsp", "a.so", 7}}},
        {"blanks trimmed, inner blanks kept",
         "[Plugins]\n \t rtsp \t=\t lib dir/a b.so \t\n",
         {{"rtsp", "lib dir/a b.so", 2}}},
        {"split at the first '='", "[Plugins]\nrtsp = a=b.so\n", {{"rtsp", "a=b.so", 2}}},
        {"';' after a path is part of it",
         "[Plugins]\nrtsp = a.so ; old\n",
         {{"rtsp", "a.so ; old", 2}}},
        {"CRLF line ends",
         "[Plugins]\r\nrtsp = a.so\r\n\r\nhttp = b.so\r\n",
         {{"rtsp", "a.so", 2}, {"http", "b.so", 4}}},
        {"no final newline", "[Plugins]\nrtsp = a.so", {{"rtsp", "a.so", 2}}},
        {"no final newline after CR", "[Plugins]\r\nrtsp = a.so\r", {{"rtsp", "a.so", 2}}},
        {"other sections and lines before any section ignored",
         "top = t.so\n[General]\nx = y.so\njust words\n[Plugins]\nrtsp = a.so\n[Other]\n"
         "http = b.so\n",
         {{"rtsp", "a.so", 6}}},
        {"[Plugins] twice",
         "[Plugins]\na = 1.so\n[X]\nb = 2.so\n[Plugins]\nc = 3.so\n",
         {{"a", "1.so", 2}, {"c", "3.so", 6}}},
        {"section name in any case, blanks inside",
         "  [ plugins ]  \nrtsp = a.so\n",
         {{"rtsp", "a.so", 2}}},
        {"duplicate names kept in file order",
         "[Plugins]\nrtsp = a.so\nhttp = b.so\nrtsp = c.so\n",
         {{"rtsp", "a.so", 2}, {"http", "b.so", 3}, {"rtsp", "c.so", 4}}},
        {"names are case-sensitive and verbatim",
         "[Plugins]\nRTSP = a.so\nrtsp+tls = b.so\n",
         {{"RTSP", "a.so", 2}, {"rtsp+tls", "b.so", 3}}},
        {"byte order mark", "\xEF\xBB\xBF[Plugins]\nrtsp = a.so\n", {{"rtsp", "a.so", 2}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const auto parsed = ParseConfig(row.text);
        // As lines count from 1, 0 is free to mean that no line was malformed.
        EXPECT_EQ(parsed.errorLine, 0u) << parsed.errorReason;
        EXPECT_EQ(EntriesOf(parsed.entries), row.entries);
        EXPECT_TRUE(parsed.entriesAboveError.empty());
    }
}

TEST(ConfigParserTest, ReportsTheFirstMalformedLineAndNoEntries) {
    struct Case {
        const char* label;
        std::string text;
        size_t line;
        std::string reason;           // a part of the reason
        std::vector<Expected> above;  // the entries above the malformed line, set aside
    };
    const Case cases[] = {
        {"no '='", "[Plugins]\nrtsp = a.so\nhttp b.so\n", 3, "'='", {{"rtsp", "a.so", 2}}},
        {"empty name", "[Plugins]\n \t= a.so\n", 2, "empty plugin name", {}},
        {"empty path", "[Plugins]\nrtsp = \t\n", 2, "empty library path", {}},
        {"unclosed section header",
         "[Plugins]\nrtsp = a.so\n[Other\n",
         3,
         "']'",
         {{"rtsp", "a.so", 2}}},
        {"unclosed header outside [Plugins]", "[Other]\n[Plugins\nrtsp = a.so\n", 2, "']'", {}},
        {"NUL in an entry", "[Plugins]\nrtsp = a\0.so\n"s, 2, "NUL", {}},
        {"NUL in another section", "[Other]\nx\0y\n[Plugins]\na = b.so\n"s, 2, "NUL", {}},
        {"NUL in a comment", "[Plugins]\n; a\0b\nrtsp = a.so\n"s, 2, "NUL", {}},
        {"line numbers count CRLF lines", "[Plugins]\r\n\r\nbroken\r\n", 3, "'='", {}},
        {"first of two faults", "[Plugins]\nfirst\nsecond\n", 2, "'='", {}},
        {"first of two faults, entries around them",
         "[Plugins]\na = 1.so\n[X]\nb = 2.so\n[plugins]\nc = 3.so\nfirst\nd = 4.so\nsecond\n",
         7,
         "'='",
         {{"a", "1.so", 2}, {"c", "3.so", 6}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const auto parsed = ParseConfig(row.text);
        EXPECT_EQ(parsed.errorLine, row.line);
        // Looks for a part of the reason, so its wording may change around that part.
        EXPECT_NE(std::string(parsed.errorReason).find(row.reason), std::string::npos)
            << parsed.errorReason;
        EXPECT_TRUE(parsed.entries.empty()) << "a malformed file loads nothing";
        // Entries read before the fault are not lost: they move to this list, in file order, while
        // the normal list stays empty.
        EXPECT_EQ(EntriesOf(parsed.entriesAboveError), row.above);
    }
}

TEST(ConfigParserTest, MegabyteLinesAreReadWhole) {
    const std::string longPath(1 << 20, 'p');
    const std::string longComment = "; " + std::string(1 << 20, 'c');
    const auto parsed =
        ParseConfig("[Plugins]\n" + longComment + "\nrtsp = " + longPath + "\nhttp = b.so");
    ASSERT_EQ(parsed.errorLine, 0u) << parsed.errorReason;
    EXPECT_EQ(EntriesOf(parsed.entries),
              (std::vector<Expected>{{"rtsp", longPath, 3}, {"http", "b.so", 4}}));
}

}  // namespace
