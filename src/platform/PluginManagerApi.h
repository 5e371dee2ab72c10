// PluginManagerApi.h - the plugin manager, as the library calls it.
//
// The manager hands entry points back as data pointers; the cast to a function pointer lives
// here so that the core only ever sees typed entries.
#ifndef SLUICE_PLATFORM_PLUGINMANAGERAPI_H
#define SLUICE_PLATFORM_PLUGINMANAGERAPI_H

#include "PluginManager.h"

namespace sluice::platform {

// The address of `entry` in the plugin `plugin` reported by `manager`, or null.
template <typename Fn>
inline Fn GetEntryPoint(void* manager, const char* plugin, const char* entry) {
    return reinterpret_cast<Fn>(PluginManager_GetPluginFuncPtr(manager, plugin, entry));
}

}  // namespace sluice::platform

#endif  // SLUICE_PLATFORM_PLUGINMANAGERAPI_H
