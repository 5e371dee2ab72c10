// ConfigReader.h - the [Plugins] lines of a config file, read by the plugin manager's rules.
//
// sluice-probe reads the file itself so that it can report on every line, also the ones the
// manager would skip. The rules are the manager's (libs/pluginmanager/include/PluginManager.h):
// a leading UTF-8 byte order mark and CRLF line ends are accepted; blanks around each line, name
// and path are trimmed; a whole line starting with ';' or '#' is a comment; a section header is
// a whole line "[name]", matched without regard to case; a line is split at its first '='.
// Malformed anywhere: a NUL byte, a '[' line without ']'. Malformed in [Plugins]: no '=', an
// empty name, an empty path. One malformed line makes the manager load nothing.
#ifndef SLUICE_TOOLS_PROBE_CONFIGREADER_H
#define SLUICE_TOOLS_PROBE_CONFIGREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sluice::probe {

struct ConfigLine {
    size_t line = 0;  // from 1
    std::string name;
    std::string path;      // as written
    std::string resolved;  // against the config's folder when relative
};

struct ConfigContents {
    std::vector<ConfigLine> plugins;  // file order
    size_t errorLine = 0;             // 0 when the file is well formed
    std::string errorReason;
};

// Parses `text` of the config at `configPath` (absolute). Pure: touches no file.
ConfigContents ParseConfig(std::string_view text, const std::string& configPath);

// Reads and parses the file; false with *error when it cannot be read.
bool ReadConfig(const std::string& configPath, ConfigContents* contents, std::string* error);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_CONFIGREADER_H
