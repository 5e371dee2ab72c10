// PluginRegistry.h - which protocol plugins are up, and where their entry points are.
//
// One map from protocol name to PluginFuncTable, guarded by one lock, held only for the work on
// the map itself. The notification handlers (PluginHandlers.h) file and remove entries; the
// stream factory copies tables out. Nothing here calls a plugin, the plugin manager or the log.
#ifndef SLUICE_CORE_PLUGINREGISTRY_H
#define SLUICE_CORE_PLUGINREGISTRY_H

#include <cstdint>
#include <string>
#include <string_view>

#include "sluice/SluicePlugin.h"

namespace sluice {

enum class FileResult {
    kFiled,      // the name was free: the table is filed under it
    kNameTaken,  // an earlier plugin holds the name: its entry is left unchanged
    kNoMemory,   // memory ran out: nothing was filed
};

// Files a copy of `table` under a copy of `name`, unless the name is filed already, in which
// case the filed entry stays as it is and the new table is dropped.
FileResult FilePluginEntry(const std::string& name, const PluginFuncTable& table) noexcept;

// Removes the entry of exactly `name` and gives its Sluice_Fini, or null when the name is not
// filed. The caller stops the plugin, after the lock is released.
SluiceFiniFn RemovePluginEntry(std::string_view name) noexcept;

// Copies the table filed under exactly `protocol` into `*table` and gives 0; gives -1 and leaves
// `*table` alone when the name is not filed. Writes no record.
int32_t GetPluginFuncTable(std::string_view protocol, PluginFuncTable* table);

// Drops every entry without calling any plugin. Takes no lock: the caller makes sure that no
// handler and no lookup runs meanwhile (the first start and the final stop).
void ClearPluginRegistry();

}  // namespace sluice

#endif  // SLUICE_CORE_PLUGINREGISTRY_H
