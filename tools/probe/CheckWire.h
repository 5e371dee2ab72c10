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

// What a checking child writes to its parent: "step NAME" before each step, so that the parent
// knows where it ended, "spawned NAME" once, after the first step at whose end the child had a
// process of its own (the plugin started it), and at the end "report N", N bytes of the encoded
// check, and "end".
std::string StepLine(const char* step);
std::string SpawnedLine(const std::string& step);
std::string ReportLines(const PluginCheck& check);

// What the child wrote: its last step, the step that started a process, and its check when the
// report came whole.
struct ChildText {
    std::string step;
    std::string spawnedIn;
    bool complete = false;
    PluginCheck check;
};
ChildText ParseChildText(const std::string& text);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_CHECKWIRE_H
