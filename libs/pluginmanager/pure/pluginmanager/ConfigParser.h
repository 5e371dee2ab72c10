// ConfigParser.h - turns the text of a config file into the [Plugins] entries, in file order.
// Pure: no file access, no loading, no records, so it can be tested and fuzzed on its own.
#ifndef PLUGINMANAGER_CONFIGPARSER_H
#define PLUGINMANAGER_CONFIGPARSER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pluginmanager {

// One line of [Plugins]: the protocol name and the library path as written; ResolveLibraryPath
// (ConfigPaths.h) gives the path the manager opens.
struct ConfigEntry {
    std::string name;
    std::string path;
    size_t line = 0;  // from 1
};

// Either every entry, or the first malformed line (then `entries` is empty: one malformed line
// and the manager loads nothing).
struct ParsedConfig {
    std::vector<ConfigEntry> entries;
    size_t errorLine = 0;          // 0: the text is well formed
    const char* errorReason = "";  // static text naming the fault
    // With a malformed line: the entries above it, which are not loaded. A report can still say
    // what the file was meant to load.
    std::vector<ConfigEntry> entriesAboveError;
};

// Throws only std::bad_alloc.
ParsedConfig ParseConfig(std::string_view text);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_CONFIGPARSER_H
