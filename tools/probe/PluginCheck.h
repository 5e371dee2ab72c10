// PluginCheck.h - opens one plugin library as the plugin manager does and looks at its entries.
#ifndef SLUICE_TOOLS_PROBE_PLUGINCHECK_H
#define SLUICE_TOOLS_PROBE_PLUGINCHECK_H

#include <array>
#include <string>

#include "Description.h"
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
    Description description;  // what its own SluicePlugin_Describe gives
    bool started = false;     // its Sluice_Init and Sluice_Fini were called (in a child)
};

// The entry names in table order.
extern const char* const kEntryNames[SLUICE_ENTRY_COUNT];

// Whether the library would start the plugin so checked: the plugin manager skips one built for
// another major version of the plugin ABI, and the library refuses one that lacks a required
// entry of its own, without calling any of its entries.
bool LibraryWouldStart(const PluginCheck& check);

// The steps of a check, for a caller that wants to know how far it got.
class CheckSteps {
public:
    virtual ~CheckSteps() = default;
    // Called before each step: "loading" (the loader runs the library's constructors),
    // "SluicePlugin_Describe" (the call, and the ABI stamp read as the manager reads it),
    // "Sluice_Init", "Sluice_Fini", "closing" (its destructors).
    virtual void Entering(const char* step) = 0;
};

// Opens `path` with RTLD_NOW | RTLD_LOCAL, checks the thirteen entries, reads the description,
// closes it again. With `steps`, a plugin that the library would start is also started and
// stopped once before it is closed, and each step is told first: that is for a child process,
// since a plugin's code may crash or never return.
PluginCheck CheckPlugin(const std::string& path, CheckSteps* steps = nullptr);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_PLUGINCHECK_H
