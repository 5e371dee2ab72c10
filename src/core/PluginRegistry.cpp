// PluginRegistry.cpp - the registry map, its lock and the notification handlers.
#include "core/PluginRegistry.h"

#include <map>
#include <new>
#include <string>

#include "core/ExceptionBarrier.h"
#include "core/NameLess.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/PluginManagerApi.h"

namespace sluice {
namespace {

using NameMap = std::map<std::string, PluginFuncTable, NameLess>;

// The registry's map, spread over a fixed number of trees by a hash of the name: a lookup among
// a thousand plugins then walks a tree a few levels deep instead of ten, and the cost of
// creating a stream hardly grows with the number of plugins (docs/performance.md). Each name
// lives in exactly one tree, so every operation stays an operation on one ordered map.
class RegistryMap {
public:
    NameMap& TreeOf(std::string_view name) { return m_trees[Hash(name) % kTrees]; }

    void clear() {
        for (NameMap& tree : m_trees) {
            tree.clear();
        }
    }

private:
    static constexpr size_t kTrees = 64;

    // FNV-1a, folded so the low bits that pick the tree depend on every byte.
    static size_t Hash(std::string_view name) {
        uint64_t h = 14695981039346656037ull;
        for (char c : name) {
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return static_cast<size_t>(h ^ (h >> 32));
    }

    NameMap m_trees[kTrees];
};

// The loader constructs the map and then its lock, and destroys them in the reverse order:
// unloading the library frees what is left in the map and calls no plugin.
RegistryMap PluginRegistry;             // guarded by RegistryLock, except in ClearPluginRegistry
platform::ReadMostlyLock RegistryLock;  // readers: lookups; writers: filing and removing

constexpr int32_t kLoaded = 0;
constexpr int32_t kRefused = -1;

const char* NameOf(intptr_t value) {
    return reinterpret_cast<const char*>(value);
}

// Asks the plugin manager for all thirteen entries, whatever the earlier ones gave. The order
// of the calls is fixed: entries 1 to 11, then 13, then 12.
PluginFuncTable ResolveEntryPoints(void* manager, const char* name) {
    using platform::GetEntryPoint;
    PluginFuncTable t{};
    t.Init = GetEntryPoint<SluiceInitFn>(manager, name, SLUICE_ENTRY_INIT);
    t.Fini = GetEntryPoint<SluiceFiniFn>(manager, name, SLUICE_ENTRY_FINI);
    t.CreateInstance =
        GetEntryPoint<SluiceCreateInstanceFn>(manager, name, SLUICE_ENTRY_CREATE_INSTANCE);
    t.DestroyInstance =
        GetEntryPoint<SluiceDestroyInstanceFn>(manager, name, SLUICE_ENTRY_DESTROY_INSTANCE);
    t.StartStream = GetEntryPoint<SluiceStartStreamFn>(manager, name, SLUICE_ENTRY_START_STREAM);
    t.StopStream = GetEntryPoint<SluiceStopStreamFn>(manager, name, SLUICE_ENTRY_STOP_STREAM);
    t.SetDataCallBack =
        GetEntryPoint<SluiceSetDataCallBackFn>(manager, name, SLUICE_ENTRY_SET_DATA_CALLBACK);
    t.SetMsgCallBack =
        GetEntryPoint<SluiceSetMsgCallBackFn>(manager, name, SLUICE_ENTRY_SET_MSG_CALLBACK);
    t.SetTransMethod =
        GetEntryPoint<SluiceSetTransMethodFn>(manager, name, SLUICE_ENTRY_SET_TRANS_METHOD);
    t.ForceIFrame = GetEntryPoint<SluiceForceIFrameFn>(manager, name, SLUICE_ENTRY_FORCE_IFRAME);
    t.PTZControl = GetEntryPoint<SluicePTZControlFn>(manager, name, SLUICE_ENTRY_PTZ_CONTROL);
    t.SetVideoEffect =
        GetEntryPoint<SluiceSetVideoEffectFn>(manager, name, SLUICE_ENTRY_SET_VIDEO_EFFECT);
    t.GetVideoEffect =
        GetEntryPoint<SluiceGetVideoEffectFn>(manager, name, SLUICE_ENTRY_GET_VIDEO_EFFECT);
    return t;
}

// Entries 1 to 10 are required; 11 to 13 may be null.
bool HasRequiredEntries(const PluginFuncTable& t) {
    return t.Init && t.Fini && t.CreateInstance && t.DestroyInstance && t.StartStream &&
           t.StopStream && t.SetDataCallBack && t.SetMsgCallBack && t.SetTransMethod &&
           t.ForceIFrame;
}

// Files `table` under `name` unless the name is already filed, in which case the filed entry is
// left unchanged. Gives false only when memory ran out; the lock is released either way.
bool FileEntry(const std::string& name, const PluginFuncTable& table) noexcept {
    try {
        platform::WriteGuard guard(RegistryLock);
        PluginRegistry.TreeOf(name).emplace(name, table);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Removes the entry of `name` and gives its Sluice_Fini, or null when the name is not filed.
SluiceFiniFn RemoveEntry(std::string_view name) {
    platform::WriteGuard guard(RegistryLock);
    NameMap& tree = PluginRegistry.TreeOf(name);
    auto it = tree.find(name);
    if (it == tree.end()) {
        return nullptr;
    }
    SluiceFiniFn fini = it->second.Fini;
    tree.erase(it);
    return fini;
}

// Starts the plugin. A C++ plugin that throws out of its Sluice_Init is taken as not started.
bool StartPlugin(const PluginFuncTable& table) noexcept {
    try {
        table.Init();
        return true;
    } catch (...) {
        return false;
    }
}

void StopPlugin(SluiceFiniFn fini) noexcept {
    try {
        fini();
    } catch (...) {
        // Nothing to undo: the entry is already gone.
    }
}

// Steps of LoadPlugin once the name is copied; gives the load result for the record.
int32_t ResolveStartAndFile(void* manager, const std::string& name) {
    PluginFuncTable table = ResolveEntryPoints(manager, name.c_str());
    if (!HasRequiredEntries(table) || !StartPlugin(table)) {
        return kRefused;
    }
    if (!FileEntry(name, table)) {
        // Started but not filed: nothing would ever stop it, so stop it now.
        StopPlugin(table.Fini);
        return kRefused;
    }
    return kLoaded;
}

}  // namespace

int32_t LoadPlugin(intptr_t manager, intptr_t name, intptr_t /*unused*/) {
    return ExceptionBarrier("LoadPlugin", 0, [&] {
        const char* managerName = NameOf(name);
        if (managerName == nullptr) {
            SLUICE_LOG_INFO("LoadPlugin", "sluice load plugin, plugin name[%s], ret[%d]", "(null)",
                            kRefused);
            return 0;
        }
        int32_t result = kRefused;
        try {
            // The registry copies the name: the manager's buffer lives only for the call.
            std::string copy(managerName);
            result = ResolveStartAndFile(reinterpret_cast<void*>(manager), copy);
        } catch (const std::bad_alloc&) {
            result = kRefused;
        }
        SLUICE_LOG_INFO("LoadPlugin", "sluice load plugin, plugin name[%s], ret[%d]", managerName,
                        result);
        return 0;
    });
}

int32_t UnloadPlugin(intptr_t /*unused*/, intptr_t name, intptr_t /*unused2*/) {
    return ExceptionBarrier("UnloadPlugin", 0, [&] {
        const char* managerName = NameOf(name);
        if (managerName == nullptr) {
            return 0;
        }
        // A view is enough: the name is used only during this call and never kept.
        SluiceFiniFn fini = RemoveEntry(managerName);
        if (fini != nullptr) {
            StopPlugin(fini);
        }
        return 0;
    });
}

int32_t IgnorePluginEvent(intptr_t, intptr_t, intptr_t) {
    return 0;
}

int32_t GetPluginFuncTable(std::string_view protocol, PluginFuncTable* table) {
    platform::ReadGuard guard(RegistryLock);
    NameMap& tree = PluginRegistry.TreeOf(protocol);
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
