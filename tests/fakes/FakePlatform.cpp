// FakePlatform.cpp - the fake plugin manager and log, exported under the real names.
#include "FakePlatform.h"

#include "kivlog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fake {

void Log::Add(Record r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(r));
}

// Gives a copy made under the lock, so a test can walk it while other threads still log.
std::vector<Record> Log::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

void Log::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

// Clears the handlers too, so DynamicLoadPlugins has to run again before a test can report a load
// or unload.
void Manager::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    createResult = reinterpret_cast<void*>(0x5151);
    loadResult = 1;
    lastError = 0;
    onLoadPlugins = nullptr;
    onUnloadPlugins = nullptr;
    loadManager = nullptr;
    configFile.clear();
    onLoad = onUnload = onOther = nullptr;
    flags = interval = -1;
    lastManagerArg = nullptr;
    m_calls.clear();
    m_lookups.clear();
    m_plugins.clear();
    m_reporting = -1;
    loadResults.clear();
}

// Names are not merged: two plugins added under one name stay two entries, told apart by index.
void Manager::AddPlugin(const std::string& name, EntryMap entries) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plugins.emplace_back(name, std::move(entries));
}

// An unknown name leaves index at the list's size, which ReportLoadAt reports as "unlisted". The
// lock is released first because ReportLoadAt takes the same non-recursive mutex.
int32_t Manager::ReportLoad(const std::string& name) {
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (index < m_plugins.size() && m_plugins[index].first != name)
            ++index;
    }
    return ReportLoadAt(index);
}

// The handler runs with the mutex free, since its lookups come back through GetFuncPtr, which
// locks it. m_reporting tells those lookups which entry is being loaded.
int32_t Manager::ReportLoadAt(size_t index) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        name = index < m_plugins.size() ? m_plugins[index].first : std::string("unlisted");
        m_reporting = static_cast<long>(index);
    }
    // The handler gets a buffer of its own that dies right after the call.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int32_t result =
        onLoad(reinterpret_cast<intptr_t>(loadManager), reinterpret_cast<intptr_t>(buffer.data()),
               static_cast<intptr_t>(index));
    // Overwrites the name, terminator included, so a handler that kept the pointer cannot go on
    // reading the right name by luck.
    std::fill(buffer.begin(), buffer.end(), 'X');
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reporting = -1;
    loadResults.push_back(result);
    return result;
}

int32_t Manager::ReportUnload(const std::string& name) {
    return onUnload(0, reinterpret_cast<intptr_t>(name.c_str()), 0);
}

// The count is taken once, so a plugin added by a handler during this pass is not reported in it.
void Manager::ReportLoadAll() {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        count = m_plugins.size();
    }
    for (size_t i = 0; i < count; ++i)
        ReportLoadAt(i);
}

// Copies the names before reporting, so handlers can call back into the manager. A name listed
// twice is reported twice.
void Manager::ReportUnloadAll() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it)
            names.push_back(it->first);
    }
    for (const auto& n : names)
        ReportUnload(n);
}

std::vector<std::string> Manager::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> Manager::Lookups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lookups;
}

void Manager::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_lookups.clear();
}

void Manager::Call(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(what);
}

// The first listed plugin of that name answers, as a real manager would.
void* Manager::GetFuncPtr(void* manager, const char* plugin, const char* entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    lastManagerArg = manager;
    m_lookups.push_back(std::string(plugin) + "/" + entry);
    // With one name listed at 0 and 1, a lookup while 1 is being reported gets the entries of 1.
    // The bounds check covers an "unlisted" report, whose index lies past the end.
    if (m_reporting >= 0 && static_cast<size_t>(m_reporting) < m_plugins.size() &&
        m_plugins[m_reporting].first == plugin) {
        const EntryMap& entries = m_plugins[m_reporting].second;
        auto it = entries.find(entry);
        return it == entries.end() ? nullptr : it->second;
    }
    // Outside a load report the first plugin of the name decides alone: if it lacks the entry the
    // answer is null, even when a later namesake has it.
    for (const auto& p : m_plugins) {
        if (p.first == plugin) {
            auto it = p.second.find(entry);
            return it == p.second.end() ? nullptr : it->second;
        }
    }
    return nullptr;
}

Manager& TheManager() {
    static Manager manager;
    return manager;
}

Log& TheLog() {
    static Log log;
    return log;
}

}  // namespace fake

// C linkage keeps the plain names, and default visibility exports them even in a build that hides
// symbols, so the shared library can bind to them.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void* PluginManager_Create(void) {
    fake::TheManager().Call("Create");
    return fake::TheManager().createResult;
}

FAKE_EXPORT int32_t PluginManager_DynamicLoadPlugins(void* manager, const char* configFile,
                                                     PluginManager_Handler onLoad,
                                                     PluginManager_Handler onUnload,
                                                     PluginManager_Handler onOther, int32_t flags,
                                                     int32_t interval) {
    auto& m = fake::TheManager();
    m.Call("DynamicLoadPlugins");
    m.lastManagerArg = manager;
    // The manager and handlers must be stored before any report, because ReportLoadAt calls onLoad
    // with loadManager.
    m.loadManager = manager;
    m.configFile = configFile ? configFile : "(null)";
    m.onLoad = onLoad;
    m.onUnload = onUnload;
    m.onOther = onOther;
    m.flags = flags;
    m.interval = interval;
    // A script set by the test replaces the default reports altogether. loadResult is read
    // afterwards, so the script can still change it.
    if (m.onLoadPlugins) {
        m.onLoadPlugins();
    } else {
        m.ReportLoadAll();
    }
    return m.loadResult;
}

FAKE_EXPORT int32_t PluginManager_GetLastError(void* manager) {
    fake::TheManager().Call("GetLastError");
    fake::TheManager().lastManagerArg = manager;
    return fake::TheManager().lastError;
}

FAKE_EXPORT void* PluginManager_GetPluginFuncPtr(void* manager, const char* pluginName,
                                                 const char* funcName) {
    return fake::TheManager().GetFuncPtr(manager, pluginName, funcName);
}

FAKE_EXPORT int32_t PluginManager_DynamicUnloadPlugins(void* manager) {
    auto& m = fake::TheManager();
    m.Call("DynamicUnloadPlugins");
    m.lastManagerArg = manager;
    // Here too a script replaces the default, which reports in reverse order of listing.
    if (m.onUnloadPlugins) {
        m.onUnloadPlugins();
    } else {
        m.ReportUnloadAll();
    }
    return 0;
}

FAKE_EXPORT int32_t PluginManager_Destroy(void* manager) {
    fake::TheManager().Call("Destroy");
    fake::TheManager().lastManagerArg = manager;
    return 0;
}

FAKE_EXPORT int kivlog_write(int level, const char* tag, const char* format, ...) {
    // vsnprintf cuts a longer message to 8191 characters and its terminator.
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fake::TheLog().Add({level, tag ? tag : "(null)", format ? format : "(null)", text});
    return 0;
}
