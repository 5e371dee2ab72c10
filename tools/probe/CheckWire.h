// CheckWire.h - a plugin check as text, so that a child process that checked a library can hand
// its findings to the probe: one field a line, in a fixed order, with '\' and line ends escaped.
#ifndef SLUICE_TOOLS_PROBE_CHECKWIRE_H
#define SLUICE_TOOLS_PROBE_CHECKWIRE_H

#include <string>

#include "PluginCheck.h"

namespace sluice::probe {

std::string EncodeCheck(const PluginCheck& check);

// False when `text` is not a whole encoded check (a child that ended part way through).
bool DecodeCheck(const std::string& text, PluginCheck* check);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_CHECKWIRE_H
