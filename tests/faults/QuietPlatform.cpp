// QuietPlatform.cpp - the non-allocating manager and log, exported under the real names so that
// libsluice.so binds to them.
#include "QuietPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kivlog.h"

namespace quiet {
namespace {

constexpr size_t kMaxPlugins = 8;
constexpr size_t kMaxRecords = 64;

const char* const kEntryNames[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};

struct Listed {
    const char* name;
    const Entries* entries;
    bool atStart;
};

Listed Plugins[kMaxPlugins];
size_t PluginCount = 0;
void* const kManager = reinterpret_cast<void*>(0x9a9a);
PluginManager_Handler OnLoad = nullptr;
PluginManager_Handler OnUnload = nullptr;

Record Records[kMaxRecords];
size_t RecordTotal = 0;

}  // namespace

void Reset() {
    PluginCount = 0;
    OnLoad = OnUnload = nullptr;
    RecordTotal = 0;
}

void List(const char* name, const Entries* entries, bool atStart) {
    if (PluginCount < kMaxPlugins) {
        Plugins[PluginCount++] = {name, entries, atStart};
    }
}

int32_t ReportLoad(size_t index) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s", Plugins[index].name);
    int32_t result = OnLoad(reinterpret_cast<intptr_t>(kManager),
                            reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(index));
    std::memset(buffer, 'X', sizeof buffer - 1);
    return result;
}

int32_t ReportUnload(const char* name) {
    return OnUnload(0, reinterpret_cast<intptr_t>(name), 0);
}

size_t RecordCount() {
    return RecordTotal < kMaxRecords ? RecordTotal : kMaxRecords;
}

const Record& RecordAt(size_t index) {
    return Records[index];
}

void ClearRecords() {
    RecordTotal = 0;
}

// The first listed plugin of that name answers.
void* FuncPtr(const char* plugin, const char* entry) {
    for (size_t p = 0; p < PluginCount; ++p) {
        if (std::strcmp(Plugins[p].name, plugin) != 0) {
            continue;
        }
        for (size_t e = 0; e < SLUICE_ENTRY_COUNT; ++e) {
            if (std::strcmp(kEntryNames[e], entry) == 0) {
                return (*Plugins[p].entries)[e];
            }
        }
        return nullptr;
    }
    return nullptr;
}

// The format comes from kivlog_write's caller, which the compiler checks there.
__attribute__((format(printf, 2, 0))) void LogRecord(int level, const char* format, va_list args) {
    if (RecordTotal < kMaxRecords) {
        Record& r = Records[RecordTotal];
        r.level = level;
        r.format = format;
        std::vsnprintf(r.text, sizeof r.text, format, args);
    }
    ++RecordTotal;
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
    quiet::OnLoad = onLoad;
    quiet::OnUnload = onUnload;
    for (size_t i = 0; i < quiet::PluginCount; ++i) {
        if (quiet::Plugins[i].atStart) {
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
    for (size_t i = quiet::PluginCount; i-- > 0;) {
        quiet::ReportUnload(quiet::Plugins[i].name);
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
