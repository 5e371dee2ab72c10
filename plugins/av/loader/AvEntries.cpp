// AvEntries.cpp - libsluice_av.so, the av plugin as the config lists it: its thirteen entries
// without FFmpeg. The part that needs FFmpeg (libsluice_av_ffmpeg.so, the kit's stream class
// around SourceReader, a plugin in its own right) is opened from beside this library when the
// first stream is created: a client that opens no av stream never loads FFmpeg's libraries
// (about 135 of them, 46 ms at each start of a process), though the shipped config lists the
// plugin under seven names.
//
// Starts are counted as the library makes them (once per name); the part is started once when
// it is opened, and stopped and closed at the last stop. The stream entries forward to the
// part's: without it no stream exists, and a handle is unknown.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "PartLibrary.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluicePlugin.h"

namespace sluice::av {
namespace {

std::mutex g_lock;            // guards the four below; held for the opening, not for the calls
int64_t g_starts = 0;         // Sluice_Init calls not yet balanced by Sluice_Fini
void* g_part = nullptr;       // the part's library, open from the first stream to the last stop
PluginFuncTable g_entries{};  // the part's entries, complete while g_part is open
bool g_partRefused = false;   // the part did not open in this start: said once, not retried
// &g_entries once the part is open and started; what every stream entry reads.
std::atomic<const PluginFuncTable*> g_open{nullptr};

const PluginFuncTable* Part() {
    return g_open.load(std::memory_order_acquire);
}

// Opens and starts the part, if the plugin is started and that was not refused already. Takes
// g_lock.
const PluginFuncTable* OpenPart() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (const PluginFuncTable* open = Part()) {
        return open;  // another stream opened it meanwhile
    }
    if (g_starts == 0 || g_partRefused) {
        return nullptr;
    }
    const std::string path = PathBesideThisLibrary(SLUICE_AV_PART_FILE);
    std::string error;
    void* library = OpenPartLibrary(path, &error);
    PluginFuncTable entries{};
    bool complete = library != nullptr;
#define SLUICE_AV_RESOLVE_(number, NAME, Field, FnType)                                          \
    entries.Field = library != nullptr                                                           \
                        ? reinterpret_cast<FnType>(FindPartSymbol(library, SLUICE_ENTRY_##NAME)) \
                        : nullptr;                                                               \
    complete = complete && entries.Field != nullptr;
    SLUICE_ENTRY_MAP(SLUICE_AV_RESOLVE_)
#undef SLUICE_AV_RESOLVE_
    if (library != nullptr && !complete) {
        error = "it lacks some of the thirteen entries";
    }
    if (!complete || entries.Init() != SLUICE_OK) {
        if (complete) {
            entries.Fini();  // every start is balanced, a failed one too
            error = "it did not start";
        }
        if (library != nullptr) {
            ClosePartLibrary(library);
        }
        // In FFmpeg's log's place, where the plugin's other texts go: stderr.
        std::fprintf(stderr, "sluice av: cannot open %s: %s; av streams are refused\n",
                     path.c_str(), error.c_str());
        g_partRefused = true;
        return nullptr;
    }
    g_part = library;
    g_entries = entries;
    g_open.store(&g_entries, std::memory_order_release);
    return &g_entries;
}

}  // namespace
}  // namespace sluice::av

using sluice::av::Part;

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    try {
        std::lock_guard<std::mutex> guard(sluice::av::g_lock);
        ++sluice::av::g_starts;
        return SLUICE_OK;
    } catch (...) {
        return SLUICE_E_INTERNAL;
    }
}

// The last stop stops the part, which stops and frees every stream left open, and closes it.
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    try {
        void* library = nullptr;
        const PluginFuncTable* open = nullptr;
        {
            std::lock_guard<std::mutex> guard(sluice::av::g_lock);
            if (sluice::av::g_starts == 0 || --sluice::av::g_starts > 0) {
                return SLUICE_OK;
            }
            open = sluice::av::g_open.exchange(nullptr, std::memory_order_acq_rel);
            library = sluice::av::g_part;
            sluice::av::g_part = nullptr;
            sluice::av::g_partRefused = false;
        }
        // Without the lock: stopping a stream waits for its callbacks, which may call in.
        if (open != nullptr) {
            open->Fini();
            sluice::av::ClosePartLibrary(library);
        }
        return SLUICE_OK;
    } catch (...) {
        return SLUICE_E_INTERNAL;
    }
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    try {
        const PluginFuncTable* part = Part();
        if (part == nullptr) {
            part = sluice::av::OpenPart();
        }
        return part != nullptr ? part->CreateInstance() : 0;
    } catch (...) {
        return 0;
    }
}

// The stream entries: straight to the part's.
SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->DestroyInstance(h) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t url, intptr_t options,
                                                 intptr_t reserved) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->StartStream(h, url, options, reserved)
                           : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->StopStream(h) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t callback,
                                                     intptr_t user) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->SetDataCallBack(h, callback, user) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t callback,
                                                    intptr_t user) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->SetMsgCallBack(h, callback, user) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t method) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->SetTransMethod(h, method) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->ForceIFrame(h) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t command, intptr_t speed,
                                                intptr_t pan, intptr_t tilt, intptr_t zoom) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->PTZControl(h, command, speed, pan, tilt, zoom)
                           : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_GetVideoEffect(StreamHandle h) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->GetVideoEffect(h) : SLUICE_E_INVALID_ARGUMENT;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetVideoEffect(StreamHandle h, intptr_t brightness,
                                                    intptr_t contrast, intptr_t saturation,
                                                    intptr_t hue) {
    const PluginFuncTable* part = Part();
    return part != nullptr ? part->SetVideoEffect(h, brightness, contrast, saturation, hue)
                           : SLUICE_E_INVALID_ARGUMENT;
}

// Each entry above has the type SluicePlugin.h gives it.
#define SLUICE_AV_ENTRY_CHECK_(number, NAME, Field, FnType)          \
    static_assert(std::is_same_v<decltype(&Sluice_##Field), FnType>, \
                  "libsluice_av.so defines Sluice_" #Field " as SluicePlugin.h types it");
SLUICE_ENTRY_MAP(SLUICE_AV_ENTRY_CHECK_)
#undef SLUICE_AV_ENTRY_CHECK_
