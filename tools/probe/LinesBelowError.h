// LinesBelowError.h - the [Plugins] lines below a config's first malformed line. The manager
// stops reading at that line and loads nothing, but a report that names what the file lists
// below it tells the reader those lines were never reached.
#ifndef SLUICE_TOOLS_PROBE_LINESBELOWERROR_H
#define SLUICE_TOOLS_PROBE_LINESBELOWERROR_H

#include <string_view>
#include <vector>

#include "pluginmanager/ConfigParser.h"

namespace sluice::probe {

// The entries that the manager's parser finds below `config.errorLine` of `text` once that line
// and every later malformed one are read as blank; in file order. None when the text is well
// formed.
std::vector<pluginmanager::ConfigEntry> EntriesBelowError(
    std::string_view text, const pluginmanager::ParsedConfig& config);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_LINESBELOWERROR_H
