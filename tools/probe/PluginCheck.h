// PluginCheck.h - opens one plugin library as the plugin manager does and looks at its entries.
#ifndef SLUICE_TOOLS_PROBE_PLUGINCHECK_H
#define SLUICE_TOOLS_PROBE_PLUGINCHECK_H

#include <array>
#include <string>

#include "sluice/SluicePlugin.h"

namespace sluice::probe {

// Why a library did not open.
enum class OpenFailure {
    kNone,
    kMissing,          // no file at the path
    kNotRegularFile,   // a folder, a device, a FIFO
    kNotSharedObject,  // a file without an ELF header
    kLoaderError,      // the loader refused it: a missing dependency, an unresolved symbol...
};

enum class EntryState {
    kPresent,
    kMissing,
    kInDependency,  // dlsym finds it, but in a library the plugin depends on: not the plugin's
};

struct EntryCheck {
    EntryState state = EntryState::kMissing;
    std::string foundIn;  // kInDependency: the library that defines it
};

struct PluginCheck {
    OpenFailure failure = OpenFailure::kNone;
    std::string error;  // the loader's (or the file system's) words when it did not open
    std::array<EntryCheck, SLUICE_ENTRY_COUNT> entries;
};

// The entry names in table order.
extern const char* const kEntryNames[SLUICE_ENTRY_COUNT];

// Opens `path` with RTLD_NOW | RTLD_LOCAL, checks the thirteen entries, closes it again.
PluginCheck CheckPlugin(const std::string& path);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_PLUGINCHECK_H
