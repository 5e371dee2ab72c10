// PluginManager.cpp - the manager: its state, the load, rescan and unload sequences, and the C
// API.
//
// One mutex per manager guards the plugin list and the state. It is held only for list work
// (add, find and look up, take out), never while a file is read, a library is opened or closed,
// or a handler runs: handlers call back into the manager. After a load, a thread of the
// manager's own rescans the config file (Rescanner) and loads new lines; an unload or destroy
// stops it before anything else.
#include "PluginManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AbiStamp.h"
#include "DynamicLibrary.h"
#include "FileSystem.h"
#include "RequiredEntries.h"
#include "Rescanner.h"
#include "kivlog.h"
#include "pluginmanager/ConfigParser.h"
#include "pluginmanager/ConfigPaths.h"
#include "pluginmanager/ConfigWatch.h"
#include "sluice/SluiceDescribe.h"

namespace pluginmanager {
namespace {

#define PM_LOG(level, ...) kivlog_write(level, "PluginManager", __VA_ARGS__)

// kEmpty -> kLoading -> kLoaded (or back to kEmpty on failure) -> kUnloading -> kEmpty.
// kLoading and kUnloading refuse every other load, unload or destroy.
enum class State { kEmpty, kLoading, kLoaded, kUnloading };

struct Plugin {
    std::string name;
    DynamicLibrary library;
};

struct Handlers {
    PluginManager_Handler onLoad = nullptr;
    PluginManager_Handler onUnload = nullptr;
    PluginManager_Handler onOther = nullptr;
};

struct Manager {
    std::mutex lock;
    std::vector<Plugin> plugins;               // guarded by lock; load order
    State state = State::kEmpty;               // guarded by lock
    PluginManager_Handler onUnload = nullptr;  // guarded by lock
    long reporting = -1;  // guarded by lock; index of the plugin whose onLoad runs, or -1
    std::atomic<int32_t> lastError{PLUGINMANAGER_OK};

    // The rescans. Set by a load before the thread starts, then used by that thread only,
    // until an unload or destroy has stopped it.
    Rescanner rescanner;
    std::string rescanConfig;  // the config file, absolute: the current folder may change
    Handlers rescanHandlers;
    std::unique_ptr<ConfigWatch> watch;
    std::string lastProblem;              // the config's fault last told, so that each is told once
    std::string lastText;                 // the text the last rescan acted on
    std::chrono::milliseconds settle{0};  // between the two reads of a changed file
};

Manager* AsManager(void* manager) {
    return static_cast<Manager*>(manager);
}

intptr_t AsValue(const void* pointer) {
    return reinterpret_cast<intptr_t>(pointer);
}

// Closes the libraries newest first, so a plugin goes before any plugin loaded ahead of it.
void CloseInReverse(std::vector<Plugin>* plugins) {
    while (!plugins->empty()) {
        plugins->pop_back();
    }
}

int32_t CodeForState(State state) {
    return state == State::kLoaded ? PLUGINMANAGER_E_ALREADY_LOADED : PLUGINMANAGER_E_BUSY;
}

// Reports every listed plugin to onUnload, newest first, then closes them all and leaves the
// manager empty. Allocates nothing, so it works when memory has run out too. Only the thread
// that holds the manager in kLoading or kUnloading calls it: no one else changes the list.
void ReportAndCloseAll(Manager& manager, PluginManager_Handler onUnload) {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(manager.lock);
        count = manager.plugins.size();
    }
    for (size_t i = count; i-- > 0;) {
        const char* name = nullptr;
        {
            std::lock_guard<std::mutex> guard(manager.lock);
            name = manager.plugins[i].name.c_str();
        }
        if (onUnload != nullptr) {
            onUnload(static_cast<intptr_t>(i), AsValue(name), 0);
        }
    }
    std::vector<Plugin> plugins;
    {
        std::lock_guard<std::mutex> guard(manager.lock);
        plugins = std::move(manager.plugins);
        manager.plugins.clear();
        manager.state = State::kEmpty;
        manager.onUnload = nullptr;
    }
    CloseInReverse(&plugins);
}

// --- Loading -------------------------------------------------------------------------------

// Takes the manager from kEmpty to kLoading; otherwise the code of the refusal.
int32_t BeginLoading(Manager& manager, PluginManager_Handler onUnload) {
    std::lock_guard<std::mutex> guard(manager.lock);
    if (manager.state != State::kEmpty) {
        return CodeForState(manager.state);
    }
    manager.state = State::kLoading;
    manager.onUnload = onUnload;
    return PLUGINMANAGER_OK;
}

// Ends kLoading on every way out of a load. A load that stops early (out of memory) has taken
// back what it reported by then (see LoadPlugins), so the list is empty unless it succeeded.
class LoadingScope {
public:
    explicit LoadingScope(Manager& manager) : m_manager(manager) {}
    ~LoadingScope() {
        std::lock_guard<std::mutex> guard(m_manager.lock);
        const bool loaded = m_succeeded || !m_manager.plugins.empty();
        m_manager.state = loaded ? State::kLoaded : State::kEmpty;
    }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;
    void Succeed() { m_succeeded = true; }

private:
    Manager& m_manager;
    bool m_succeeded = false;
};

// The config file read and parsed: its entries, or the failure code and what it was in words.
struct ConfigRead {
    int32_t code = PLUGINMANAGER_OK;
    std::vector<ConfigEntry> entries;
    std::string problem;  // with a failure: "cannot read config file: ..." or where it is wrong
    bool writable = false;
    std::string text;  // as read
};

ConfigRead ReadConfigFile(const std::string& path) {
    ConfigRead read;
    std::string text;
    std::string error;
    mode_t mode = 0;
    if (!ReadRegularFile(path, &text, &mode, &error)) {
        read.code = PLUGINMANAGER_E_CONFIG_OPEN;
        read.problem = "cannot read config file: " + error;
        return read;
    }
    read.writable = IsWritableByOthers(mode);
    ParsedConfig parsed = ParseConfig(text);
    read.text = std::move(text);
    if (parsed.errorLine != 0) {
        read.code = PLUGINMANAGER_E_CONFIG_SYNTAX;
        read.problem = "config file " + path + ", line " + std::to_string(parsed.errorLine) + ": " +
                       parsed.errorReason;
        return read;
    }
    read.entries = std::move(parsed.entries);
    return read;
}

// Reads and parses the whole config file; the failure code, with its record, otherwise.
int32_t ReadConfig(const std::string& path, std::vector<ConfigEntry>* entries) {
    ConfigRead read = ReadConfigFile(path);
    if (read.code != PLUGINMANAGER_OK) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "%s", read.problem.c_str());
        return read.code;
    }
    if (read.writable) {
        PM_LOG(KIVLOG_LEVEL_WARNING, "config file %s is writable by group or others", path.c_str());
    }
    *entries = std::move(read.entries);
    return PLUGINMANAGER_OK;
}

// Opens one plugin's library after checking its file; *error says why when it does not open.
DynamicLibrary OpenPluginLibrary(const std::string& path, std::string* error) {
    // stat first: the loader would block on a FIFO and has no words for a directory.
    mode_t mode = 0;
    if (!StatRegularFile(path, &mode, error)) {
        return DynamicLibrary();
    }
    if (IsWritableByOthers(mode)) {
        PM_LOG(KIVLOG_LEVEL_WARNING, "library %s is writable by group or others", path.c_str());
    }
    return DynamicLibrary::Open(path, error);
}

// Files the plugin under the lock; its index in load order.
intptr_t AddPlugin(Manager& manager, const std::string& name, DynamicLibrary library) {
    std::lock_guard<std::mutex> guard(manager.lock);
    manager.plugins.push_back(Plugin{name, std::move(library)});
    return static_cast<intptr_t>(manager.plugins.size() - 1);
}

// While a plugin's onLoad runs, lookups of its name answer for it, not for an earlier plugin of
// the same name: the handler resolves the entry points of the plugin it was told about.
void SetReporting(Manager& manager, intptr_t index) {
    std::lock_guard<std::mutex> guard(manager.lock);
    manager.reporting = static_cast<long>(index);
}

// A library that opens but lacks a required entry point is still reported, and Sluice refuses
// it with no more than a failed result in an information record: this warning says why. A
// library that defines none of them (a system library, a plugin of something else) is no
// plugin at all, and is told so. True when it warned.
bool WarnIfRefused(const std::string& name, const std::string& path,
                   const DynamicLibrary& library) {
    size_t missing = 0;
    size_t required = 0;
    const std::string names = MissingRequiredEntries(library, &missing, &required);
    if (missing == required) {
        PM_LOG(KIVLOG_LEVEL_WARNING,
               "plugin %.1024s (%.1024s) will be refused: it is no Sluice plugin, it defines "
               "none of the %zu required entry points",
               name.c_str(), path.c_str(), required);
    } else if (missing != 0) {
        PM_LOG(KIVLOG_LEVEL_WARNING,
               "plugin %.1024s (%.1024s) will be refused: it does not define the required "
               "entry point%s %s",
               name.c_str(), path.c_str(), missing == 1 ? "" : "s", names.c_str());
    }
    return missing != 0;
}

// A library of another plugin ABI major version is not reported at all: its entry points may
// have other types or meanings, and calling them is what would break. *why says why when not.
bool AcceptsStamp(const std::string& name, const std::string& path, const DynamicLibrary& library,
                  std::string* why) {
    const AbiStamp stamp = ReadAbiStamp(library);
    const std::string ours = AbiText(SLUICE_PLUGIN_ABI_MAJOR, SLUICE_PLUGIN_ABI_MINOR);
    switch (stamp.verdict) {
        case StampVerdict::kOtherMajor:
            *why = "built for plugin ABI " + AbiText(stamp.major, stamp.minor) +
                   ", and this plugin manager loads ABI " +
                   std::to_string(SLUICE_PLUGIN_ABI_MAJOR) + " (it is " + ours +
                   "): rebuild the plugin against this Sluice's headers";
            return false;
        case StampVerdict::kNewerMinor:
            PM_LOG(KIVLOG_LEVEL_INFO,
                   "plugin %.1024s (%.1024s) is built for plugin ABI %s, newer than this "
                   "manager's %s: loaded; what the newer minor version adds goes unused",
                   name.c_str(), path.c_str(), AbiText(stamp.major, stamp.minor).c_str(),
                   ours.c_str());
            return true;
        case StampVerdict::kMalformed:
            PM_LOG(KIVLOG_LEVEL_WARNING,
                   "plugin %.1024s (%.1024s) describes itself in %u bytes, too few for the ABI "
                   "stamp: loaded as a plugin without one",
                   name.c_str(), path.c_str(), static_cast<unsigned>(stamp.size));
            return true;
        case StampVerdict::kNone:
        case StampVerdict::kSame:
            return true;
    }
    return true;
}

// Opens, files and reports one entry; a library that does not open, or is built for another
// major version of the plugin ABI, is skipped and reported.
void LoadEntry(Manager& manager, const std::string& configPath, const ConfigEntry& entry,
               const Handlers& handlers) {
    const std::string path = ResolveLibraryPath(configPath, entry.path);
    std::string error;
    DynamicLibrary library = OpenPluginLibrary(path, &error);
    if (!library.IsOpen() || !AcceptsStamp(entry.name, path, library, &error)) {
        // Name and path are cut so that the loader's reason, last, always fits in the record.
        PM_LOG(KIVLOG_LEVEL_WARNING, "skipped plugin %.1024s (%.1024s): %s", entry.name.c_str(),
               path.c_str(), error.c_str());
        if (handlers.onOther != nullptr) {
            handlers.onOther(AsValue(&manager), AsValue(entry.name.c_str()),
                             AsValue(error.c_str()));
        }
        return;
    }
    const bool refused = WarnIfRefused(entry.name, path, library);
    const intptr_t index = AddPlugin(manager, entry.name, std::move(library));
    // Beside the warning, "loaded" alone would read as the opposite of it: the library is
    // loaded and reported, and it is Sluice that refuses it.
    PM_LOG(KIVLOG_LEVEL_DEBUG, "loaded plugin %s from %s%s", entry.name.c_str(), path.c_str(),
           refused ? ", to be refused by Sluice as warned" : "");
    SetReporting(manager, index);
    handlers.onLoad(AsValue(&manager), AsValue(entry.name.c_str()), index);
    SetReporting(manager, -1);
}

// --- Rescanning ----------------------------------------------------------------------------

// Whether a plugin of `name` is loaded now.
bool IsLoaded(Manager& manager, const std::string& name) {
    std::lock_guard<std::mutex> guard(manager.lock);
    return std::any_of(manager.plugins.begin(), manager.plugins.end(),
                       [&name](const Plugin& plugin) { return plugin.name == name; });
}

// The rescans' interval: `seconds` as the caller passed it, or, for tests, the milliseconds of
// PLUGINMANAGER_RESCAN_MS; zero for none.
std::chrono::milliseconds RescanInterval(int32_t seconds) {
    if (seconds <= 0) {
        return std::chrono::milliseconds(0);
    }
    const char* knob = std::getenv("PLUGINMANAGER_RESCAN_MS");
    if (knob != nullptr && *knob != '\0') {
        char* end = nullptr;
        const long long ms = std::strtoll(knob, &end, 10);
        if (*end == '\0' && ms > 0) {
            return std::chrono::milliseconds(ms);
        }
    }
    return std::chrono::seconds(seconds);
}

// `path` from the root: the rescans must find the same file wherever the caller goes.
std::string AbsoluteConfigPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? path : absolute.u8string();
}

// One rescan, on the rescan thread. A name the manager has not seen is loaded and reported as
// at a start; changed and removed names wait for the next start, since their plugins' entry
// points may still be held by streams, and each change is told once.
void Rescan(Manager& manager) noexcept {
    try {
        ConfigRead read = ReadConfigFile(manager.rescanConfig);
        if (read.code == PLUGINMANAGER_OK && read.text == manager.lastText) {
            return;  // as the last rescan found it
        }
        // A file caught while it is written would read as lines gone or cut short: a change
        // counts once a second read a moment later agrees.
        if (!manager.rescanner.Pause(manager.settle)) {
            return;
        }
        const ConfigRead again = ReadConfigFile(manager.rescanConfig);
        if (again.code != read.code || again.text != read.text) {
            return;  // still changing: the next rescan looks again
        }
        if (read.code != PLUGINMANAGER_OK) {
            manager.lastText.clear();
            if (read.problem != manager.lastProblem) {
                PM_LOG(KIVLOG_LEVEL_WARNING,
                       "rescan: %s; the plugins loaded stay, and nothing new is loaded until "
                       "the file is mended",
                       read.problem.c_str());
                manager.lastProblem = read.problem;
            }
            return;
        }
        manager.lastProblem.clear();
        manager.lastText = read.text;
        const RescanStep step = manager.watch->Compare(read.entries);
        const char* config = manager.rescanConfig.c_str();
        for (const ConfigNote& note : step.notes) {
            // A name whose library was skipped at the start (missing, of another ABI) has no
            // plugin that could stay or serve: a line of it that goes is nothing to tell, and
            // one that changes waits for the next start with nothing in its place.
            const bool loaded = IsLoaded(manager, note.name);
            if (note.kind == ConfigNote::kRemoved) {
                if (loaded) {
                    PM_LOG(KIVLOG_LEVEL_WARNING,
                           "config file %s no longer lists plugin %.1024s: it stays loaded until "
                           "the next start",
                           config, note.name.c_str());
                }
            } else if (!loaded) {
                PM_LOG(KIVLOG_LEVEL_WARNING,
                       "config file %s, line %zu: plugin %.1024s now names %.1024s; no plugin of "
                       "that name is loaded, and the line is read at the next start",
                       config, note.line, note.name.c_str(), note.paths.c_str());
            } else {
                PM_LOG(KIVLOG_LEVEL_WARNING,
                       "config file %s, line %zu: plugin %.1024s now names %.1024s; the change "
                       "takes effect at the next start, until then the plugin loaded at the "
                       "start serves",
                       config, note.line, note.name.c_str(), note.paths.c_str());
            }
        }
        for (const ConfigEntry& entry : step.load) {
            if (manager.rescanner.Stopping()) {
                break;  // an unload is waiting for this thread
            }
            PM_LOG(KIVLOG_LEVEL_INFO, "config file %s, line %zu: new plugin %.1024s, loading it",
                   config, entry.line, entry.name.c_str());
            LoadEntry(manager, manager.rescanConfig, entry, manager.rescanHandlers);
        }
    } catch (const std::bad_alloc&) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "rescan: out of memory; the next rescan tries again");
    } catch (...) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "rescan: unexpected failure; the next rescan tries again");
    }
}

// Starts the rescans of a load that succeeded. Without them the load still stands: new lines
// then wait for the next start.
void StartRescans(Manager& manager, const std::string& configPath,
                  const std::vector<ConfigEntry>& entries, const Handlers& handlers,
                  std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        return;
    }
    try {
        manager.rescanConfig = AbsoluteConfigPath(configPath);
        manager.rescanHandlers = handlers;
        manager.watch = std::make_unique<ConfigWatch>(entries);
        manager.lastProblem.clear();
        manager.lastText.clear();
        manager.settle = std::min(interval, std::chrono::milliseconds(100));
        manager.rescanner.Start(interval, [&manager] { Rescan(manager); });
    } catch (const std::exception& e) {
        PM_LOG(KIVLOG_LEVEL_ERROR,
               "DynamicLoadPlugins: the config file will not be rescanned (%s); new lines take "
               "effect at the next start",
               e.what());
    }
}

int32_t LoadPlugins(Manager& manager, const char* configFile, const Handlers& handlers,
                    std::chrono::milliseconds interval) {
    if (manager.rescanner.IsScanThread()) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "DynamicLoadPlugins: called from a handler during a rescan");
        return PLUGINMANAGER_E_BUSY;
    }
    const int32_t refusal = BeginLoading(manager, handlers.onUnload);
    if (refusal != PLUGINMANAGER_OK) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "DynamicLoadPlugins: %s",
               refusal == PLUGINMANAGER_E_ALREADY_LOADED ? "plugins are loaded already"
                                                         : "the manager is busy loading or "
                                                           "unloading");
        return refusal;
    }
    LoadingScope scope(manager);
    const std::string configPath = NativeConfigPath(configFile);
    std::vector<ConfigEntry> entries;
    const int32_t code = ReadConfig(configPath, &entries);
    if (code != PLUGINMANAGER_OK) {
        return code;
    }
    try {
        for (const ConfigEntry& entry : entries) {
            LoadEntry(manager, configPath, entry, handlers);
        }
    } catch (...) {
        // A failed load leaves nothing loaded: the caller was told of these plugins, and it
        // could not reach them any more once the manager closes their libraries.
        ReportAndCloseAll(manager, handlers.onUnload);
        throw;
    }
    // Still loading: an unload or destroy that comes now is refused, so none can miss the
    // thread.
    StartRescans(manager, configPath, entries, handlers, interval);
    scope.Succeed();
    return PLUGINMANAGER_OK;
}

// --- Unloading -----------------------------------------------------------------------------

// Takes the manager from kLoaded to kUnloading. false when there is nothing to unload; *code is
// set when the manager refuses.
bool BeginUnloading(Manager& manager, PluginManager_Handler* onUnload, int32_t* code) {
    std::lock_guard<std::mutex> guard(manager.lock);
    if (manager.state != State::kLoaded) {
        *code = manager.state == State::kEmpty ? PLUGINMANAGER_OK : PLUGINMANAGER_E_BUSY;
        return false;
    }
    *onUnload = manager.onUnload;
    manager.state = State::kUnloading;
    return true;
}

size_t PluginCount(Manager& manager) {
    std::lock_guard<std::mutex> guard(manager.lock);
    return manager.plugins.size();
}

// The rescans end first: no plugin is loaded after the unload began, and no handler runs once it
// returned. The plugins stay loaded, and findable, while onUnload hears of each one. Nothing
// here allocates: an unload that ran out of memory would leave plugins started that nobody
// stops.
int32_t UnloadPlugins(Manager& manager) {
    if (manager.rescanner.IsScanThread()) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "DynamicUnloadPlugins: called from a handler during a rescan");
        return PLUGINMANAGER_E_BUSY;
    }
    PluginManager_Handler onUnload = nullptr;
    int32_t code = PLUGINMANAGER_OK;
    if (!BeginUnloading(manager, &onUnload, &code)) {
        if (code != PLUGINMANAGER_OK) {
            PM_LOG(KIVLOG_LEVEL_ERROR,
                   "DynamicUnloadPlugins: the manager is busy loading or unloading");
        }
        return code;
    }
    manager.rescanner.Stop();
    const size_t count = PluginCount(manager);
    ReportAndCloseAll(manager, onUnload);
    PM_LOG(KIVLOG_LEVEL_DEBUG, "unloaded %zu plugin(s)", count);
    return PLUGINMANAGER_OK;
}

// --- Lookup and destruction ----------------------------------------------------------------

// The lookup stays under the lock: the loader's lookup is quick and never calls back, and an unload
// from another thread then cannot close the library in the middle of it.
void* FindPluginFunction(Manager& manager, const char* pluginName, const char* funcName) {
    std::lock_guard<std::mutex> guard(manager.lock);
    if (manager.reporting >= 0 && static_cast<size_t>(manager.reporting) < manager.plugins.size()) {
        const Plugin& reported = manager.plugins[static_cast<size_t>(manager.reporting)];
        if (reported.name == pluginName) {
            return reported.library.FindOwnSymbol(funcName);
        }
    }
    for (const Plugin& plugin : manager.plugins) {
        if (plugin.name == pluginName) {
            return plugin.library.FindOwnSymbol(funcName);
        }
    }
    return nullptr;
}

int32_t DestroyManager(Manager* manager) {
    if (manager->rescanner.IsScanThread()) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "Destroy: called from a handler during a rescan");
        return PLUGINMANAGER_E_BUSY;
    }
    {
        std::lock_guard<std::mutex> guard(manager->lock);
        if (manager->state == State::kLoading || manager->state == State::kUnloading) {
            PM_LOG(KIVLOG_LEVEL_ERROR, "Destroy: the manager is busy loading or unloading");
            return PLUGINMANAGER_E_BUSY;
        }
    }
    manager->rescanner.Stop();  // no handler runs once Destroy has returned
    CloseInReverse(&manager->plugins);
    delete manager;
    return PLUGINMANAGER_OK;
}

// --- The C boundary ------------------------------------------------------------------------

// Runs `body` so that no exception reaches C: a throw becomes a record, an error code on the
// manager (when there is one) and the caller's failure value.
template <typename Result, typename Body>
Result Guarded(const char* operation, Manager* manager, Result failure, Body&& body) noexcept {
    int32_t code = PLUGINMANAGER_E_INTERNAL;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        code = PLUGINMANAGER_E_NO_MEMORY;
        PM_LOG(KIVLOG_LEVEL_ERROR, "%s: out of memory", operation);
    } catch (const std::exception& e) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "%s: unexpected failure: %s", operation, e.what());
    } catch (...) {
        PM_LOG(KIVLOG_LEVEL_ERROR, "%s: unexpected failure", operation);
    }
    if (manager != nullptr) {
        manager->lastError = code;
    }
    return failure;
}

// The record and code of a call made with a null argument.
void RejectArgument(const char* operation, Manager* manager, const char* what) {
    PM_LOG(KIVLOG_LEVEL_ERROR, "%s: %s", operation, what);
    if (manager != nullptr) {
        manager->lastError = PLUGINMANAGER_E_INVALID_ARGUMENT;
    }
}

}  // namespace
}  // namespace pluginmanager

using pluginmanager::AsManager;
using pluginmanager::Guarded;
using pluginmanager::Manager;
using pluginmanager::RejectArgument;

extern "C" {

void* PluginManager_Create(void) {
    return Guarded<void*>("Create", nullptr, nullptr, [] { return new Manager(); });
}

int32_t PluginManager_DynamicLoadPlugins(void* manager, const char* configFile,
                                         PluginManager_Handler onLoad,
                                         PluginManager_Handler onUnload,
                                         PluginManager_Handler onOther, int32_t flags,
                                         int32_t interval) {
    static const char kOperation[] = "DynamicLoadPlugins";
    Manager* self = AsManager(manager);
    if (self == nullptr || configFile == nullptr || onLoad == nullptr) {
        RejectArgument(kOperation, self, "null manager, config file name or load handler");
        return 0;
    }
    if (flags != PLUGINMANAGER_FLAGS_NONE) {
        RejectArgument(kOperation, self, "reserved flags set");
        return 0;
    }
    return Guarded<int32_t>(kOperation, self, 0, [&] {
        const pluginmanager::Handlers handlers{onLoad, onUnload, onOther};
        const int32_t code = pluginmanager::LoadPlugins(*self, configFile, handlers,
                                                        pluginmanager::RescanInterval(interval));
        self->lastError = code;
        return code == PLUGINMANAGER_OK ? 1 : 0;
    });
}

int32_t PluginManager_GetLastError(void* manager) {
    Manager* self = AsManager(manager);
    return self != nullptr ? self->lastError.load() : PLUGINMANAGER_E_INVALID_ARGUMENT;
}

void* PluginManager_GetPluginFuncPtr(void* manager, const char* pluginName, const char* funcName) {
    static const char kOperation[] = "GetPluginFuncPtr";
    Manager* self = AsManager(manager);
    if (self == nullptr || pluginName == nullptr || funcName == nullptr) {
        RejectArgument(kOperation, self, "null manager, plugin name or function name");
        return nullptr;
    }
    return Guarded<void*>(kOperation, self, nullptr, [&] {
        return pluginmanager::FindPluginFunction(*self, pluginName, funcName);
    });
}

int32_t PluginManager_DynamicUnloadPlugins(void* manager) {
    static const char kOperation[] = "DynamicUnloadPlugins";
    Manager* self = AsManager(manager);
    if (self == nullptr) {
        RejectArgument(kOperation, self, "null manager");
        return -1;
    }
    return Guarded<int32_t>(kOperation, self, -1, [&] {
        const int32_t code = pluginmanager::UnloadPlugins(*self);
        if (code != PLUGINMANAGER_OK) {
            self->lastError = code;
            return -1;
        }
        return 0;
    });
}

int32_t PluginManager_Destroy(void* manager) {
    static const char kOperation[] = "Destroy";
    Manager* self = AsManager(manager);
    if (self == nullptr) {
        RejectArgument(kOperation, self, "null manager");
        return -1;
    }
    return Guarded<int32_t>(kOperation, self, -1, [&] {
        const int32_t code = pluginmanager::DestroyManager(self);
        if (code != PLUGINMANAGER_OK) {
            self->lastError = code;
            return -1;
        }
        return 0;
    });
}

}  // extern "C"
