// PluginRegistry.cpp - the registry map and its lock.
#include "core/PluginRegistry.h"

#include <new>

#include "core/ReadMostlyLock.h"
#include "core/RegistryMap.h"

namespace sluice {
namespace {

// The loader constructs the map and then its lock, and destroys them in the reverse order:
// unloading the library frees what is left in the map and calls no plugin.
RegistryMap PluginRegistry;   // guarded by RegistryLock, except in ClearPluginRegistry
ReadMostlyLock RegistryLock;  // readers: lookups; writers: filing and removing

}  // namespace

FileResult FilePluginEntry(const std::string& name, const PluginFuncTable& table) noexcept {
    try {
        WriteGuard guard(RegistryLock);
        // try_emplace looks before it allocates: a taken name costs no node.
        const bool filed = PluginRegistry.TreeOf(name).try_emplace(name, table).second;
        return filed ? FileResult::kFiled : FileResult::kNameTaken;
    } catch (const std::bad_alloc&) {
        return FileResult::kNoMemory;  // the guard has released the lock on the way out
    }
}

SluiceFiniFn RemovePluginEntry(std::string_view name) noexcept {
    WriteGuard guard(RegistryLock);
    RegistryMap::Tree& tree = PluginRegistry.TreeOf(name);
    auto it = tree.find(name);
    if (it == tree.end()) {
        return nullptr;
    }
    SluiceFiniFn fini = it->second.Fini;
    tree.erase(it);
    return fini;
}

int32_t GetPluginFuncTable(std::string_view protocol, PluginFuncTable* table) {
    ReadGuard guard(RegistryLock);
    RegistryMap::Tree& tree = PluginRegistry.TreeOf(protocol);
    auto it = tree.find(protocol);
    if (it == tree.end()) {
        return -1;
    }
    *table = it->second;
    return 0;
}

void ClearPluginRegistry() {
    PluginRegistry.clear();
}

}  // namespace sluice
