// Any sequence of loads, unloads and stream creations with names and URLs the fuzzer makes up,
// checked step by step against a plain std::map of what should be filed. Asserted: a URL gives
// a stream exactly when its scheme is filed, and the stream reaches the plugin filed under it; a
// load starts the plugin and files it unless the name is taken; an unload of a filed name stops
// it once and of any other name does nothing; every refusal writes one record. The plugin
// manager and log are stand-ins in this file, so any name resolves to one of four plugins.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "PluginManager.h"
#include "kivlog.h"
#include "sluice/Sluice.h"
#include "sluice/SluicePlugin.h"

namespace {

constexpr int kPlugins = 4;

struct Counts {
    long inits = 0;
    long finis = 0;
};
Counts g_plugin[kPlugins];
long g_records = 0;
PluginManager_Handler g_onLoad = nullptr;
PluginManager_Handler g_onUnload = nullptr;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Which of the four plugins a name resolves to.
int PluginOf(std::string_view name) {
    unsigned sum = 0;
    for (char c : name)
        sum = sum * 31 + static_cast<unsigned char>(c);
    return static_cast<int>(sum % kPlugins);
}

template <int N>
struct Fake {
    static intptr_t Init() { return ++g_plugin[N].inits, 0; }
    static intptr_t Fini() { return ++g_plugin[N].finis, 0; }
    static StreamHandle Create() { return 0x100 + N; }
    static intptr_t Destroy(StreamHandle) { return 0; }
    static intptr_t Start(StreamHandle, intptr_t, intptr_t, intptr_t) { return 0; }
    static intptr_t One(StreamHandle h) { return h - 0x100; }  // tells the plugin apart
    static intptr_t Two(StreamHandle, intptr_t) { return 0; }
    static intptr_t Three(StreamHandle, intptr_t, intptr_t) { return 0; }

    static void* Entry(std::string_view entry) {
        if (entry == SLUICE_ENTRY_INIT)
            return reinterpret_cast<void*>(&Init);
        if (entry == SLUICE_ENTRY_FINI)
            return reinterpret_cast<void*>(&Fini);
        if (entry == SLUICE_ENTRY_CREATE_INSTANCE)
            return reinterpret_cast<void*>(&Create);
        if (entry == SLUICE_ENTRY_DESTROY_INSTANCE)
            return reinterpret_cast<void*>(&Destroy);
        if (entry == SLUICE_ENTRY_START_STREAM)
            return reinterpret_cast<void*>(&Start);
        if (entry == SLUICE_ENTRY_STOP_STREAM || entry == SLUICE_ENTRY_FORCE_IFRAME)
            return reinterpret_cast<void*>(&One);
        if (entry == SLUICE_ENTRY_SET_TRANS_METHOD)
            return reinterpret_cast<void*>(&Two);
        if (entry == SLUICE_ENTRY_SET_DATA_CALLBACK || entry == SLUICE_ENTRY_SET_MSG_CALLBACK)
            return reinterpret_cast<void*>(&Three);
        return nullptr;  // the optional entries
    }
};

void* EntryOf(int plugin, std::string_view entry) {
    switch (plugin) {
        case 0:
            return Fake<0>::Entry(entry);
        case 1:
            return Fake<1>::Entry(entry);
        case 2:
            return Fake<2>::Entry(entry);
        default:
            return Fake<3>::Entry(entry);
    }
}

void* const kManager = reinterpret_cast<void*>(0x6a6a);

}  // namespace

#define STAND_IN extern "C" __attribute__((visibility("default")))

STAND_IN void* PluginManager_Create(void) {
    return kManager;
}
STAND_IN int32_t PluginManager_DynamicLoadPlugins(void*, const char*, PluginManager_Handler onLoad,
                                                  PluginManager_Handler onUnload,
                                                  PluginManager_Handler, int32_t, int32_t) {
    g_onLoad = onLoad;
    g_onUnload = onUnload;
    return 1;
}
STAND_IN int32_t PluginManager_GetLastError(void*) {
    return 0;
}
STAND_IN void* PluginManager_GetPluginFuncPtr(void*, const char* plugin, const char* entry) {
    return EntryOf(PluginOf(plugin), entry);
}
STAND_IN int32_t PluginManager_DynamicUnloadPlugins(void*) {
    return 0;  // reports nothing: the final stop drops what is left, calling no plugin
}
STAND_IN int32_t PluginManager_Destroy(void*) {
    return 0;
}
STAND_IN int kivlog_write(int, const char*, const char*, ...) {
    ++g_records;
    return 0;
}

// Input: a sequence of steps. Each step is one byte (what, and a length of up to 31) followed
// by that many bytes: a name to load or unload, or a URL to open (up to its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(Sluice_Init() == 0, "start");
    std::map<std::string, int> filed;  // what the registry should hold: name -> plugin
    for (size_t at = 0; at < size;) {
        const uint8_t step = data[at++];
        const size_t length = std::min<size_t>(step & 31, size - at);
        const std::string bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const std::string text = bytes.c_str();
        const long recordsBefore = g_records;
        switch ((step >> 5) % 3) {
            case 0: {  // a plugin comes up
                const int p = PluginOf(text);
                const long inits = g_plugin[p].inits;
                g_onLoad(reinterpret_cast<intptr_t>(kManager),
                         reinterpret_cast<intptr_t>(text.c_str()), 0);
                Check(g_plugin[p].inits == inits + 1, "every load starts the plugin");
                filed.emplace(text, p);  // a taken name keeps its entry
                Check(g_records == recordsBefore + 1, "one record per load");
                break;
            }
            case 1: {  // a plugin goes away
                const int p = PluginOf(text);
                const long finis = g_plugin[p].finis;
                g_onUnload(0, reinterpret_cast<intptr_t>(text.c_str()), 0);
                const bool wasFiled = filed.erase(text) == 1;
                Check(g_plugin[p].finis == finis + (wasFiled ? 1 : 0),
                      "an unload stops a filed plugin once");
                Check(g_records == recordsBefore, "an unload writes no record");
                break;
            }
            default: {  // a client opens a stream
                IStreamInterface* stream = Sluice_CreateInstance(text.c_str());
                const size_t colon = text.find(':');
                // No colon, or nothing before it, is refused before any lookup.
                const auto entry = colon == std::string::npos || colon == 0
                                       ? filed.end()
                                       : filed.find(text.substr(0, colon));
                if (entry == filed.end()) {
                    Check(stream == nullptr, "an unfiled scheme gives no stream");
                    Check(g_records == recordsBefore + 1, "one record per refusal");
                } else {
                    Check(stream != nullptr, "a filed scheme gives a stream");
                    Check(stream->ForceIFrame() == entry->second, "the stream reaches its plugin");
                    Sluice_DestroyInstance(stream);
                    Check(g_records == recordsBefore, "a stream writes no record");
                }
            }
        }
    }
    Sluice_Fini();  // drops every entry without calling a plugin
    for (int i = 0; i < kPlugins; ++i)
        Check(g_plugin[i].finis <= g_plugin[i].inits, "no stray stop");
    return 0;
}
