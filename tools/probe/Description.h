// Description.h - what a plugin says about itself (sluice/SluiceDescribe.h), copied out of the
// plugin into plain values: the library may be closed, or in another process, when it is shown.
#ifndef SLUICE_TOOLS_PROBE_DESCRIPTION_H
#define SLUICE_TOOLS_PROBE_DESCRIPTION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sluice/SluiceDescribe.h"

namespace sluice::probe {

struct OptionInfo {
    std::string key;
    uint32_t type = SLUICE_OPTION_STRING;
    int64_t min = 0;
    int64_t max = 0;
    std::vector<std::string> words;
    std::optional<std::string> defaultValue;
    std::string help;
};

struct Description {
    bool present = false;  // the plugin exports SluicePlugin_Describe and it gave a description
    std::string fault;     // why what it gave is not all there ("too small for the stamp")
    bool stamped = false;  // the ABI stamp is there
    uint32_t abiMajor = 0;
    uint32_t abiMinor = 0;
    std::string name;
    std::string version;
    std::string summary;
    std::vector<std::string> schemes;
    std::vector<OptionInfo> options;
};

// Copies what SluicePlugin_Describe gave, every field only where the plugin's struct has it.
// The ABI stamp is read as the plugin manager reads it, so that a record it would crash on
// crashes here too (a check in a child names that); everything past the stamp, which only the
// probe reads, is copied through CopyReadable, and an address that cannot be read, a count of
// options past what a description may hold or a list without its end is a `fault`, never a
// crash. Null: no description.
Description ReadDescription(const SluicePluginDescription* record);

// "integer 1 to 10000", "integer 0 to 64 or all", "0 or 1", "real or max", "text".
std::string AcceptedText(const OptionInfo& option);

// "int", "bool", "string", "enum" (for JSON); "?" for a type this Sluice does not know.
const char* TypeKey(uint32_t type);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_DESCRIPTION_H
