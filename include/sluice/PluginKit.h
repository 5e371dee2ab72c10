// PluginKit.h - write a Sluice protocol plugin as one C++ class and one macro line.
//
// C++17, header-only. A plugin author derives a class from sluice::kit::Stream, overrides the
// operations the protocol supports and writes, in exactly one source file of the plugin,
//
//     SLUICE_KIT_PLUGIN(MyStream)
//
// which defines the thirteen entry points of SluicePlugin.h with C linkage and default
// visibility. The kit then
//   - makes one MyStream per stream (default-constructed) and maps the plugin's stream handles
//     to them: an unknown or stale handle gives SLUICE_E_INVALID_ARGUMENT, never a crash;
//   - catches every exception at the boundary: std::bad_alloc gives SLUICE_E_NO_MEMORY, any
//     other SLUICE_E_INTERNAL, and a create that throws refuses the stream (handle 0);
//   - answers every operation the class does not override with SLUICE_E_NOT_SUPPORTED;
//   - checks the values of SluiceMedia.h before the class sees them (transport method, PTZ
//     command and ranges, video-effect ranges, `reserved` of StartStream) and packs the result
//     of GetVideoEffect;
//   - counts Sluice_Init and Sluice_Fini, since a library listed under several protocol names
//     is started once per name: the class's optional `static intptr_t PluginInit()` runs at the
//     first start and `static void PluginFini()` at the last stop, which also stops and frees
//     every stream the client left open; a PluginInit that fails leaves the plugin stopped
//     (refusing streams) and its start counted, since every Sluice_Init gets its Sluice_Fini;
//   - delivers frames and messages through a Worker, a thread per run that keeps the threading
//     rules of SluiceMedia.h: after StopStream or destroy has returned no callback runs or
//     starts, and a callback may stop or destroy its own stream; the thread's stack is
//     kit::kWorkerStackSize (512 KiB) unless StartWorker is given another size;
//   - reads the `options` of StartStream from a table that declares each option once (key,
//     field, range or words, help; the default is the field's initial value), or key by key
//     with kit::Options; either gives one result, the first error, and the line that names it
//     goes to the client as SLUICE_MSG_START_REFUSED;
//   - describes the plugin, with SLUICE_KIT_DESCRIBE: name, version, schemes and the option
//     table, stamped with the plugin ABI it is built against (sluice/SluiceDescribe.h).
//
// The exported entry points call only functions of the kit, never Sluice_* by name: a client
// that links libsluice.so makes the library's Sluice_Init and friends win the symbol lookup.
// Build the plugin with hidden visibility (CMake: CXX_VISIBILITY_PRESET hidden), so that only
// the thirteen entries leave it and the kit's state stays the plugin's own.
//
// The parts, each in a header of its own under sluice/kit/ (this one includes them all):
//   kit/Options.h      the option reader            kit::Options
//   kit/OptionTable.h  options declared once        kit::OptionTable, kit::IntOption, ...
//   kit/Description.h  what the plugin says of it   kit::Description, SLUICE_KIT_DESCRIBE
//   kit/Stream.h       the class to derive from     kit::Stream, kit::Worker
//   kit/VideoEffect.h  the picture values           kit::VideoEffect
//   kit/Module.h       what the macro builds        the start count, the handle map, the checks
// and their internals under sluice/kit/detail/, which a plugin never names.
#ifndef SLUICE_PLUGINKIT_H
#define SLUICE_PLUGINKIT_H

#include <cstdint>
#include <type_traits>

#include "sluice/SluicePlugin.h"
#include "sluice/kit/Description.h"
#include "sluice/kit/Module.h"
#include "sluice/kit/OptionTable.h"
#include "sluice/kit/Options.h"
#include "sluice/kit/Stream.h"
#include "sluice/kit/VideoEffect.h"

// Defines the thirteen entry points for the stream class `StreamClass`. Use once per plugin, at
// namespace scope, in one source file.
#define SLUICE_KIT_PLUGIN(StreamClass)                                                             \
    namespace {                                                                                    \
    ::sluice::kit::detail::Module g_sluiceKitModule(                                               \
        &::sluice::kit::detail::MakeStream<StreamClass>,                                           \
        ::sluice::kit::detail::InitHookOf<StreamClass>(),                                          \
        ::sluice::kit::detail::FiniHookOf<StreamClass>());                                         \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {                                              \
        return g_sluiceKitModule.Init();                                                           \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {                                              \
        return g_sluiceKitModule.Fini();                                                           \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {                                \
        return g_sluiceKitModule.Create();                                                         \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {                         \
        return g_sluiceKitModule.Destroy(h);                                                       \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,       \
                                                     intptr_t c) {                                 \
        return g_sluiceKitModule.StartStream(h, a, b, c);                                          \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {                              \
        return g_sluiceKitModule.StopStream(h);                                                    \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) { \
        return g_sluiceKitModule.SetDataCallBack(h, a, b);                                         \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {  \
        return g_sluiceKitModule.SetMsgCallBack(h, a, b);                                          \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {              \
        return g_sluiceKitModule.SetTransMethod(h, a);                                             \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {                             \
        return g_sluiceKitModule.ForceIFrame(h);                                                   \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t a, intptr_t b,        \
                                                    intptr_t c, intptr_t d, intptr_t e) {          \
        return g_sluiceKitModule.PTZControl(h, a, b, c, d, e);                                     \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_GetVideoEffect(StreamHandle h) {                          \
        return g_sluiceKitModule.GetVideoEffect(h);                                                \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetVideoEffect(StreamHandle h, intptr_t a, intptr_t b,    \
                                                        intptr_t c, intptr_t d) {                  \
        return g_sluiceKitModule.SetVideoEffect(h, a, b, c, d);                                    \
    }                                                                                              \
    SLUICE_ENTRY_MAP(SLUICE_KIT_ENTRY_CHECK_)                                                      \
    static_assert(true, "SLUICE_KIT_PLUGIN ends with a semicolon")

// Each entry above has the type SluicePlugin.h gives it in its list of the thirteen.
#define SLUICE_KIT_ENTRY_CHECK_(number, NAME, Field, FnType)         \
    static_assert(std::is_same_v<decltype(&Sluice_##Field), FnType>, \
                  "SLUICE_KIT_PLUGIN defines Sluice_" #Field " as SluicePlugin.h types it");

#endif  // SLUICE_PLUGINKIT_H
