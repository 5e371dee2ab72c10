// FakePlatform.h - a scripted plugin manager and a capturing log, linked into a test binary in
// place of the real libraries. The binary exports the PluginManager_* functions and
// kivlog_write, so libsluice.so's undefined references bind to these.
#ifndef SLUICE_TESTS_FAKEPLATFORM_H
#define SLUICE_TESTS_FAKEPLATFORM_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PluginManager.h"

namespace fake {

struct Record {
    int level;
    std::string tag;
    std::string format;
    std::string text;  // the formatted message
};

// Everything the library wrote through kivlog_write. Thread-safe.
class Log {
public:
    void Add(Record r);
    std::vector<Record> Records() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

// Exported entries of one fake plugin: entry name -> address.
using EntryMap = std::map<std::string, void*>;

// The plugin manager as a script. Calls are recorded by name; tests set what each call gives
// and what DynamicLoadPlugins and DynamicUnloadPlugins report to the handlers.
class Manager {
public:
    void Reset();

    // Script.
    void* createResult = reinterpret_cast<void*>(0x5151);
    int32_t loadResult = 1;
    int32_t lastError = 0;
    std::function<void()> onLoadPlugins;    // run inside DynamicLoadPlugins, default: ReportAll
    std::function<void()> onUnloadPlugins;  // run inside DynamicUnloadPlugins, default: reverse
    void AddPlugin(const std::string& name, EntryMap entries);  // listed, in order

    // Reports each listed plugin to the load handler, in order.
    void ReportLoadAll();
    // Reports each listed plugin to the unload handler, in reverse order.
    void ReportUnloadAll();
    // Reports the first listed plugin of that name; ReportLoadAt reports the i-th listed one.
    // While a plugin is being reported, GetPluginFuncPtr of its name answers with its entries.
    int32_t ReportLoad(const std::string& name);
    int32_t ReportLoadAt(size_t index);
    int32_t ReportUnload(const std::string& name);
    // Results the load handler gave, in order.
    std::vector<int32_t> loadResults;

    // What the library did.
    std::vector<std::string> Calls() const;    // "Create", "DynamicLoadPlugins", ...
    std::vector<std::string> Lookups() const;  // "name/entry" of each GetPluginFuncPtr
    void ClearCalls();

    // Arguments seen by DynamicLoadPlugins.
    void* loadManager = nullptr;
    std::string configFile;
    PluginManager_Handler onLoad = nullptr;
    PluginManager_Handler onUnload = nullptr;
    PluginManager_Handler onOther = nullptr;
    int32_t flags = -1;
    int32_t interval = -1;

    // Implementation of the exported functions.
    void Call(const std::string& what);
    void* GetFuncPtr(void* manager, const char* plugin, const char* entry);
    void* lastManagerArg = nullptr;  // manager argument of the last call

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_lookups;
    std::vector<std::pair<std::string, EntryMap>> m_plugins;
    long m_reporting = -1;  // index of the plugin inside the load handler, or -1
};

Manager& TheManager();
Log& TheLog();

}  // namespace fake

#endif  // SLUICE_TESTS_FAKEPLATFORM_H
