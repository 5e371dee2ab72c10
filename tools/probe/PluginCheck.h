// PluginCheck.h - opens one plugin library as the plugin manager does and looks at its entries.
#ifndef SLUICE_TOOLS_PROBE_PLUGINCHECK_H
#define SLUICE_TOOLS_PROBE_PLUGINCHECK_H

#include <array>
#include <cstdint>
#include <functional>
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

// One stream of the plugin, made, started with a URL of its name and no options, stopped and
// destroyed again between its start and its stop (--try, in a child).
struct StreamCheck {
    bool tried = false;
    bool created = false;     // its Sluice_CreateInstance gave a handle
    int64_t startResult = 0;  // what its Sluice_StartStream gave
    std::string refusal;      // the line of SLUICE_MSG_START_REFUSED, if it sent one
};

struct PluginCheck {
    OpenFailure failure = OpenFailure::kNone;
    std::string error;  // the loader's (or the file system's) words when it did not open
    std::array<EntryCheck, SLUICE_ENTRY_COUNT> entries;
    Description description;  // what its own SluicePlugin_Describe gives
    bool started = false;     // its Sluice_Init and Sluice_Fini were called (in a child)
    StreamCheck stream;       // between the two, when a stream was asked for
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
    // "Sluice_Init", the stream's entries from "Sluice_CreateInstance" to
    // "Sluice_DestroyInstance" when one is tried, "Sluice_Fini", "closing" (its destructors).
    virtual void Entering(const char* step) = 0;
};

// Whether `step` is one of a stream's, which only --try takes: a plugin that misbehaves there
// does so in a client's stream, not in the library's start.
bool IsStreamStep(const std::string& step);

// A started plugin's entries, as a stream is tried with them.
struct StreamEntries {
    SluiceCreateInstanceFn create = nullptr;
    SluiceSetDataCallBackFn setData = nullptr;
    SluiceSetMsgCallBackFn setMessage = nullptr;
    SluiceStartStreamFn start = nullptr;
    SluiceStopStreamFn stop = nullptr;
    SluiceDestroyInstanceFn destroy = nullptr;
};

// Makes one stream with `entries`, sets callbacks that keep nothing but a start's refusal,
// starts it with `url` and no options, stops and destroys it, telling `steps` each entry first;
// as sluice-cat would, so that a plugin that crashes or hangs there is named.
StreamCheck TryStream(const StreamEntries& entries, const std::string& url, CheckSteps* steps);

// The address of the open library's entry `name`, or null: dlsym's or GetProcAddress's answer.
using EntryLookup = std::function<void*(const char* name)>;

// The plugin's own Sluice_Init and Sluice_Fini, once each, as the library would call them, with
// a stream tried in between when `streamUrl` asks for one; a plugin that the library would not
// start is not started here either. Sets check->started when it was.
void RunStartAndStop(const EntryLookup& entry, PluginCheck* check, CheckSteps* steps,
                     const std::string& streamUrl);

// Opens `path` with RTLD_NOW | RTLD_LOCAL, checks the thirteen entries, reads the description,
// closes it again. With `steps`, a plugin that the library would start is also started and
// stopped once before it is closed, with a stream of `streamUrl` tried in between when that is
// not empty, and each step is told first: that is for a child process, since a plugin's code
// may crash or never return.
PluginCheck CheckPlugin(const std::string& path, CheckSteps* steps = nullptr,
                        const std::string& streamUrl = std::string());

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_PLUGINCHECK_H
