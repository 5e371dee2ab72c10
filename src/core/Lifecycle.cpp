// Lifecycle.cpp - Sluice_Init and Sluice_Fini: starting and stopping the library, counted.
#include <cstdint>

#include "core/ExceptionBarrier.h"
#include "core/PluginHandlers.h"
#include "core/PluginRegistry.h"
#include "platform/Log.h"
#include "platform/PluginManagerApi.h"
#include "sluice/Sluice.h"

namespace sluice {
namespace {

// The plugin list, read by the plugin manager relative to the current directory.
constexpr char kConfigFileName[] = ".\\Sluice_Plugin.ini";
constexpr int32_t kLoadFlags = 0;  // load once, now
// Seconds between the plugin manager's rescans of the config: a line of a new name is loaded
// while the library runs, a changed or removed one waits for the next start.
constexpr int32_t kLoadInterval = 30;

// Successful starts not yet balanced by a stop. Never below 0: a stray stop is ignored.
// Plain loads and stores: the client makes these calls one at a time.
int32_t InitCount = 0;
// The plugin manager of the current start; null exactly while InitCount is 0 between calls.
void* ManagerHandle = nullptr;

int32_t StartLibrary() {
    ClearPluginRegistry();  // entries a failed start may have left behind
    ManagerHandle = PluginManager_Create();
    if (ManagerHandle == nullptr) {
        SLUICE_LOG_ERROR("Sluice_Init", "sluice init failed, plugin manager create error");
        return -1;
    }
    if (PluginManager_DynamicLoadPlugins(ManagerHandle, kConfigFileName, LoadPlugin, UnloadPlugin,
                                         IgnorePluginEvent, kLoadFlags, kLoadInterval) == 0) {
        // Fixed order: the error code first, the record while the handle is still set, the
        // manager destroyed last. Entries filed before the failure stay until the next start.
        int32_t error = PluginManager_GetLastError(ManagerHandle);
        SLUICE_LOG_ERROR("Sluice_Init",
                         "sluice init failed, plugin manager load error, pluginhandle:%p, err:%d",
                         ManagerHandle, error);
        PluginManager_Destroy(ManagerHandle);
        ManagerHandle = nullptr;
        return -1;
    }
    InitCount = 1;
    return 0;
}

void StopLibrary() {
    if (ManagerHandle != nullptr) {
        // The manager reports every plugin to UnloadPlugin, which stops it.
        PluginManager_DynamicUnloadPlugins(ManagerHandle);
        PluginManager_Destroy(ManagerHandle);
        ManagerHandle = nullptr;
    }
    // No handler runs once the manager is gone; drop whatever the unloading left behind.
    ClearPluginRegistry();
}

}  // namespace
}  // namespace sluice

extern "C" int32_t Sluice_Init(void) {
    return sluice::ExceptionBarrier("Sluice_Init", int32_t{-1}, [] {
        if (sluice::InitCount != 0) {
            sluice::InitCount = sluice::InitCount + 1;
            return 0;
        }
        return sluice::StartLibrary();
    });
}

extern "C" void Sluice_Fini(void) {
    sluice::ExceptionBarrier("Sluice_Fini", 0, [] {
        if (sluice::InitCount <= 0) {
            return 0;
        }
        if (sluice::InitCount == 1) {
            sluice::StopLibrary();
        }
        sluice::InitCount = sluice::InitCount - 1;
        return 0;
    });
}
