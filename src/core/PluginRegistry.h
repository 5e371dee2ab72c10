// PluginRegistry.h - which protocol plugins are up, and where their entry points are.
//
// One map from protocol name to PluginFuncTable, guarded by one lock. The plugin manager fills
// and drains it through the three notification handlers; the stream factory copies tables out.
// No plugin, plugin manager or log call is ever made while the lock is held.
#ifndef SLUICE_CORE_PLUGINREGISTRY_H
#define SLUICE_CORE_PLUGINREGISTRY_H

#include <cstdint>
#include <string_view>

#include "sluice/SluicePlugin.h"

namespace sluice {

// Notification handlers, in the form the plugin manager calls them. Each gives 0 in every case.

// A plugin came up: (manager, name, unused). Resolves its thirteen entry points, starts it and
// files it under its name, unless a required entry is missing. A name already filed keeps its
// table; the newcomer is still started. Writes one information record with the outcome.
int32_t LoadPlugin(intptr_t manager, intptr_t name, intptr_t unused);

// A plugin goes away: (unused, name, unused). Removes the entry of that name, then calls its
// Sluice_Fini outside the lock. An unknown name does nothing.
int32_t UnloadPlugin(intptr_t unused, intptr_t name, intptr_t unused2);

// Any other event of the plugin manager: ignored.
int32_t IgnorePluginEvent(intptr_t, intptr_t, intptr_t);

// Copies the table filed under exactly `protocol` into `*table` and gives 0; gives -1 and leaves
// `*table` alone when the name is not filed. Writes no record.
int32_t GetPluginFuncTable(std::string_view protocol, PluginFuncTable* table);

// Drops every entry without calling any plugin. Takes no lock: the caller makes sure that no
// handler and no lookup runs meanwhile (the first start and the final stop).
void ClearPluginRegistry();

}  // namespace sluice

#endif  // SLUICE_CORE_PLUGINREGISTRY_H
