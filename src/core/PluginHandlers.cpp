// PluginHandlers.cpp - LoadPlugin, UnloadPlugin and IgnorePluginEvent: resolving, starting,
// filing and stopping plugins as the plugin manager reports them.
#include "core/PluginHandlers.h"

#include <new>
#include <string>

#include "core/ExceptionBarrier.h"
#include "core/PluginRegistry.h"
#include "platform/Log.h"
#include "platform/PluginManagerApi.h"

namespace sluice {
namespace {

constexpr int32_t kLoaded = 0;
constexpr int32_t kRefused = -1;

const char* NameOf(intptr_t value) {
    return reinterpret_cast<const char*>(value);
}

// Asks the plugin manager for all thirteen entries, whatever the earlier ones gave. The order
// of the calls is fixed here, and only here: entries 1 to 11, then 13, then 12.
PluginFuncTable ResolveEntryPoints(void* manager, const char* name) {
#define SLUICE_RESOLVE_(NAME, Field) \
    t.Field = platform::GetEntryPoint<decltype(t.Field)>(manager, name, SLUICE_ENTRY_##NAME)
    PluginFuncTable t{};
    SLUICE_RESOLVE_(INIT, Init);
    SLUICE_RESOLVE_(FINI, Fini);
    SLUICE_RESOLVE_(CREATE_INSTANCE, CreateInstance);
    SLUICE_RESOLVE_(DESTROY_INSTANCE, DestroyInstance);
    SLUICE_RESOLVE_(START_STREAM, StartStream);
    SLUICE_RESOLVE_(STOP_STREAM, StopStream);
    SLUICE_RESOLVE_(SET_DATA_CALLBACK, SetDataCallBack);
    SLUICE_RESOLVE_(SET_MSG_CALLBACK, SetMsgCallBack);
    SLUICE_RESOLVE_(SET_TRANS_METHOD, SetTransMethod);
    SLUICE_RESOLVE_(FORCE_IFRAME, ForceIFrame);
    SLUICE_RESOLVE_(PTZ_CONTROL, PTZControl);
    SLUICE_RESOLVE_(SET_VIDEO_EFFECT, SetVideoEffect);
    SLUICE_RESOLVE_(GET_VIDEO_EFFECT, GetVideoEffect);
#undef SLUICE_RESOLVE_
    return t;
}

// Entries 1 to SLUICE_REQUIRED_ENTRY_COUNT are required; the rest may be null.
bool HasRequiredEntries(const PluginFuncTable& t) {
    bool present = true;
#define SLUICE_REQUIRE_(number, NAME, Field, FnType)                     \
    if ((number) <= SLUICE_REQUIRED_ENTRY_COUNT && t.Field == nullptr) { \
        present = false;                                                 \
    }
    SLUICE_ENTRY_MAP(SLUICE_REQUIRE_)
#undef SLUICE_REQUIRE_
    return present;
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
        // Nothing to undo: the plugin is out of the registry either way.
    }
}

// Steps of LoadPlugin once the name is copied; gives the load result for the record.
int32_t ResolveStartAndFile(void* manager, const std::string& name) {
    PluginFuncTable table = ResolveEntryPoints(manager, name.c_str());
    if (!HasRequiredEntries(table) || !StartPlugin(table)) {
        return kRefused;
    }
    switch (FilePluginEntry(name, table)) {
        case FileResult::kFiled:
            return kLoaded;
        case FileResult::kNameTaken:
            // Started but not filed: no unload report would ever reach its Sluice_Fini, and the
            // manager closes its library after the filed plugin's stop. Stop it now.
            StopPlugin(table.Fini);
            return kLoaded;
        case FileResult::kNoMemory:
            break;
    }
    StopPlugin(table.Fini);  // started but not filed, as above
    return kRefused;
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
        SluiceFiniFn fini = RemovePluginEntry(managerName);
        if (fini != nullptr) {
            StopPlugin(fini);
        }
        return 0;
    });
}

int32_t IgnorePluginEvent(intptr_t, intptr_t, intptr_t) {
    return 0;
}

}  // namespace sluice
