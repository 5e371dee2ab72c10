// Placeholder: replaced by the real plugin manager.
#include "PluginManager.h"

extern "C" {
void* PluginManager_Create(void) { return nullptr; }
int32_t PluginManager_DynamicLoadPlugins(void*, const char*, PluginManager_Handler,
                                         PluginManager_Handler, PluginManager_Handler, int32_t,
                                         int32_t) {
    return 0;
}
int32_t PluginManager_GetLastError(void*) { return 0; }
void* PluginManager_GetPluginFuncPtr(void*, const char*, const char*) { return nullptr; }
int32_t PluginManager_DynamicUnloadPlugins(void*) { return 0; }
int32_t PluginManager_Destroy(void*) { return 0; }
}
