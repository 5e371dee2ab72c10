// QuietPlatform.cpp - the non-allocating manager and log, exported under the real names so that
// libsluice.so binds to them.
#include "QuietPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kivlog.h"

namespace quiet {
namespace {

// Keeps the listed plugins and the log records in fixed static arrays. A test lists its plugins
// first; the load call then stores the two handlers it is given and reports the plugins to the
// first of them, and lookups by plugin and entry name are answered from the same list. Log calls
// fill the record array, which the test reads back. Reset empties the counts between tests.
constexpr size_t kMaxPlugins = 8;
constexpr size_t kMaxRecords = 64;

// Same order as Entries, so an index found here picks the matching pointer in a plugin's table.
const char* const kEntryNames[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};

struct Listed {
    const char* name;
    const Entries* entries;
    bool atStart;
};

Listed g_plugins[kMaxPlugins];
size_t g_pluginCount = 0;
void* const kManager = reinterpret_cast<void*>(0x9a9a);
PluginManager_Handler g_onLoad = nullptr;
PluginManager_Handler g_onUnload = nullptr;

Record g_records[kMaxRecords];
size_t g_recordTotal = 0;

}  // namespace

// Only the counts and handlers are cleared; old slots stay in the arrays until List and LogRecord
// overwrite them.
void Reset() {
    g_pluginCount = 0;
    g_onLoad = g_onUnload = nullptr;
    g_recordTotal = 0;
}

void List(const char* name, const Entries* entries, bool atStart) {
    if (g_pluginCount < kMaxPlugins) {
        g_plugins[g_pluginCount++] = {name, entries, atStart};
    }
}

// Calls through g_onLoad, so PluginManager_DynamicLoadPlugins must have run since the last Reset.
int32_t ReportLoad(size_t index) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s", g_plugins[index].name);
    int32_t result = g_onLoad(reinterpret_cast<intptr_t>(kManager),
                              reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(index));
    std::memset(buffer, 'X', sizeof buffer - 1);
    return result;
}

int32_t ReportUnload(const char* name) {
    return g_onUnload(0, reinterpret_cast<intptr_t>(name), 0);
}

size_t RecordCount() {
    return g_recordTotal < kMaxRecords ? g_recordTotal : kMaxRecords;
}

const Record& RecordAt(size_t index) {
    return g_records[index];
}

void ClearRecords() {
    g_recordTotal = 0;
}

// The first listed plugin of that name answers.
void* FuncPtr(const char* plugin, const char* entry) {
    for (size_t p = 0; p < g_pluginCount; ++p) {
        if (std::strcmp(g_plugins[p].name, plugin) != 0) {
            continue;
        }
        for (size_t e = 0; e < SLUICE_ENTRY_COUNT; ++e) {
            if (std::strcmp(kEntryNames[e], entry) == 0) {
                return (*g_plugins[p].entries)[e];
            }
        }
        // The plugin matched but the entry did not: a later plugin listed under the same name is
        // not tried.
        return nullptr;
    }
    return nullptr;
}

// The format comes from kivlog_write's caller, which the compiler checks there.
__attribute__((format(printf, 2, 0))) void LogRecord(int level, const char* format, va_list args) {
    if (g_recordTotal < kMaxRecords) {
        Record& r = g_records[g_recordTotal];
        r.level = level;
        r.format = format;
        std::vsnprintf(r.text, sizeof r.text, format, args);
    }
    // Counts records past the limit too: after 70 calls the total is 70, the first 64 are kept and
    // RecordCount gives 64.
    ++g_recordTotal;
}

}  // namespace quiet

#define QUIET_EXPORT extern "C" __attribute__((visibility("default")))

QUIET_EXPORT void* PluginManager_Create(void) {
    return quiet::kManager;
}

QUIET_EXPORT int32_t PluginManager_DynamicLoadPlugins(void*, const char*,
                                                      PluginManager_Handler onLoad,
                                                      PluginManager_Handler onUnload,
                                                      PluginManager_Handler, int32_t, int32_t) {
    // Stored before the loop, because ReportLoad calls through g_onLoad.
    quiet::g_onLoad = onLoad;
    quiet::g_onUnload = onUnload;
    for (size_t i = 0; i < quiet::g_pluginCount; ++i) {
        if (quiet::g_plugins[i].atStart) {
            quiet::ReportLoad(i);
        }
    }
    return 1;
}

QUIET_EXPORT int32_t PluginManager_GetLastError(void*) {
    return 0;
}

QUIET_EXPORT void* PluginManager_GetPluginFuncPtr(void*, const char* pluginName,
                                                  const char* funcName) {
    return quiet::FuncPtr(pluginName, funcName);
}

QUIET_EXPORT int32_t PluginManager_DynamicUnloadPlugins(void*) {
    // Unloads in reverse of listing: with three plugins, i is 2, 1, 0. The condition decrements
    // before the body runs, so the unsigned index never wraps inside it, and an empty list skips
    // the loop.
    for (size_t i = quiet::g_pluginCount; i-- > 0;) {
        quiet::ReportUnload(quiet::g_plugins[i].name);
    }
    return 0;
}

QUIET_EXPORT int32_t PluginManager_Destroy(void*) {
    return 0;
}

QUIET_EXPORT int kivlog_write(int level, const char*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    quiet::LogRecord(level, format, args);
    va_end(args);
    return 0;
}
