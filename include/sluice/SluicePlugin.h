/*
 * SluicePlugin.h - the contract between Sluice and a protocol plugin.
 *
 * Valid C99 and C++. A protocol plugin is a shared library that the plugin manager loads and
 * reports under a name; that name is the protocol it serves (the text before the first colon of
 * a client's URL). Sluice resolves the thirteen entry points below by name and keeps their
 * addresses in a PluginFuncTable.
 *
 * Conventions:
 *   1. Every argument and result is one opaque value of pointer width (intptr_t). Sluice passes
 *      the client's values to the plugin unchanged and in the client's order, and hands the
 *      plugin's result back to the client unchanged. What they mean is the plugin's contract.
 *   2. The table holds the entries in the order of the SLUICE_ENTRY_* names below and is always
 *      copied whole. Entries 1 to 10 are required: a plugin that lacks one of them is neither
 *      started nor filed. Entries 11 to 13 (PTZ control and the two video-effect calls) are
 *      optional and are null in the table when the plugin does not export them; Sluice never
 *      calls a null entry.
 *   3. Sluice_CreateInstance returns the new stream's handle; 0 means the plugin refused. The
 *      handle is the plugin's own: Sluice passes it back unchanged as the first argument of every
 *      later call for that stream, and passes it to Sluice_DestroyInstance exactly once.
 *   4. Every Sluice_Init is balanced by exactly one Sluice_Fini: when the plugin's entry is
 *      removed, or at once when the plugin could not be filed (its name was taken by an earlier
 *      plugin, or memory ran out). Sluice_Init comes before any stream of the plugin is created.
 *      A library listed under several names, or twice under one name, is started once per line
 *      and stopped as often, so the calls may nest: count them, and release what Sluice_Init
 *      holds (threads, above all) at the Fini that balances the first Init. Neither is ever
 *      called under a lock of Sluice.
 *   5. Stream entries (5 to 13) run on the client's threads, possibly at the same time; whether
 *      that is allowed is the plugin's business. Sluice adds no lock around them.
 *   6. Entry points are exported with C linkage under exactly the names below. The first four
 *      share their names with Sluice's own exports but are different functions: the plugin's
 *      Sluice_CreateInstance takes no URL. A plugin must not call its own entry points through
 *      these names (link with -Bsymbolic or call internal functions), since a client that links
 *      libsluice.so makes the library's exports of the same names win the symbol lookup.
 *
 * This header declares no function named Sluice_*, so that it can be included together with
 * Sluice.h.
 */
#ifndef SLUICE_SLUICEPLUGIN_H
#define SLUICE_SLUICEPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A plugin's handle of one stream; 0 means no stream. */
typedef intptr_t StreamHandle;

/* The thirteen entry points, in table order. Results marked "ignored" are not looked at. */
typedef intptr_t (*SluiceInitFn)(void);                    /*  1 ignored */
typedef intptr_t (*SluiceFiniFn)(void);                    /*  2 ignored */
typedef StreamHandle (*SluiceCreateInstanceFn)(void);      /*  3 handle, 0 = refused */
typedef intptr_t (*SluiceDestroyInstanceFn)(StreamHandle); /* 4 ignored */
typedef intptr_t (*SluiceStartStreamFn)(StreamHandle, intptr_t, intptr_t, intptr_t);
typedef intptr_t (*SluiceStopStreamFn)(StreamHandle);
typedef intptr_t (*SluiceSetDataCallBackFn)(StreamHandle, intptr_t, intptr_t);
typedef intptr_t (*SluiceSetMsgCallBackFn)(StreamHandle, intptr_t, intptr_t);
typedef intptr_t (*SluiceSetTransMethodFn)(StreamHandle, intptr_t);
typedef intptr_t (*SluiceForceIFrameFn)(StreamHandle);
typedef intptr_t (*SluicePTZControlFn)(StreamHandle, intptr_t, intptr_t, intptr_t, intptr_t,
                                       intptr_t);         /* 11 optional */
typedef intptr_t (*SluiceGetVideoEffectFn)(StreamHandle); /* 12 optional */
typedef intptr_t (*SluiceSetVideoEffectFn)(StreamHandle, intptr_t, intptr_t, intptr_t,
                                           intptr_t); /* 13 optional */

/* The names under which a plugin exports its entry points. */
#define SLUICE_ENTRY_INIT "Sluice_Init"
#define SLUICE_ENTRY_FINI "Sluice_Fini"
#define SLUICE_ENTRY_CREATE_INSTANCE "Sluice_CreateInstance"
#define SLUICE_ENTRY_DESTROY_INSTANCE "Sluice_DestroyInstance"
#define SLUICE_ENTRY_START_STREAM "Sluice_StartStream"
#define SLUICE_ENTRY_STOP_STREAM "Sluice_StopStream"
#define SLUICE_ENTRY_SET_DATA_CALLBACK "Sluice_SetDataCallBack"
#define SLUICE_ENTRY_SET_MSG_CALLBACK "Sluice_SetMsgCallBack"
#define SLUICE_ENTRY_SET_TRANS_METHOD "Sluice_SetTransMethod"
#define SLUICE_ENTRY_FORCE_IFRAME "Sluice_ForceIFrame"
#define SLUICE_ENTRY_PTZ_CONTROL "Sluice_PTZControl"
#define SLUICE_ENTRY_GET_VIDEO_EFFECT "Sluice_GetVideoEffect"
#define SLUICE_ENTRY_SET_VIDEO_EFFECT "Sluice_SetVideoEffect"

/* The thirteen entries, written once, in table order. SLUICE_ENTRY_MAP(XX) expands
 * XX(number, NAME, Field, FnType) for each entry: its place in the table (from 1), the suffix of
 * its SLUICE_ENTRY_* name macro, its PluginFuncTable field and its function type. Entries 1 to
 * SLUICE_REQUIRED_ENTRY_COUNT are required. Use it to fill or walk a table by name:
 *     #define FILL(n, NAME, Field, Fn) t.Field = (Fn)find(SLUICE_ENTRY_##NAME);
 *     SLUICE_ENTRY_MAP(FILL)
 *     #undef FILL */
#define SLUICE_ENTRY_MAP(XX)                                           \
    XX(1, INIT, Init, SluiceInitFn)                                    \
    XX(2, FINI, Fini, SluiceFiniFn)                                    \
    XX(3, CREATE_INSTANCE, CreateInstance, SluiceCreateInstanceFn)     \
    XX(4, DESTROY_INSTANCE, DestroyInstance, SluiceDestroyInstanceFn)  \
    XX(5, START_STREAM, StartStream, SluiceStartStreamFn)              \
    XX(6, STOP_STREAM, StopStream, SluiceStopStreamFn)                 \
    XX(7, SET_DATA_CALLBACK, SetDataCallBack, SluiceSetDataCallBackFn) \
    XX(8, SET_MSG_CALLBACK, SetMsgCallBack, SluiceSetMsgCallBackFn)    \
    XX(9, SET_TRANS_METHOD, SetTransMethod, SluiceSetTransMethodFn)    \
    XX(10, FORCE_IFRAME, ForceIFrame, SluiceForceIFrameFn)             \
    XX(11, PTZ_CONTROL, PTZControl, SluicePTZControlFn)                \
    XX(12, GET_VIDEO_EFFECT, GetVideoEffect, SluiceGetVideoEffectFn)   \
    XX(13, SET_VIDEO_EFFECT, SetVideoEffect, SluiceSetVideoEffectFn)

/* The thirteen names in table order, for an initialiser:
 *     const char* const names[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES}; */
#define SLUICE_ENTRY_NAME_ITEM_(number, NAME, Field, FnType) SLUICE_ENTRY_##NAME,
#define SLUICE_ENTRY_NAMES SLUICE_ENTRY_MAP(SLUICE_ENTRY_NAME_ITEM_)

/* A plugin's entry points, one field per entry of SLUICE_ENTRY_MAP in its order (Init, Fini,
 * CreateInstance, ... SetVideoEffect). Entries 1 to 10 are never null in a filed table; 11 to 13
 * are null where the plugin does not export them. */
#define SLUICE_ENTRY_FIELD_(number, NAME, Field, FnType) FnType Field;
typedef struct PluginFuncTable {
    SLUICE_ENTRY_MAP(SLUICE_ENTRY_FIELD_)
} PluginFuncTable;

/* Number of entries in a PluginFuncTable, and how many of them (from the first on) are
 * required. */
#define SLUICE_ENTRY_COUNT 13
#define SLUICE_REQUIRED_ENTRY_COUNT 10

/* Declares a plugin's exported entry point with C linkage and default visibility, for plugins
 * built with hidden visibility: SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) { ... } */
#if defined(_WIN32)
#define SLUICE_PLUGIN_VISIBILITY __declspec(dllexport)
#else
#define SLUICE_PLUGIN_VISIBILITY __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define SLUICE_PLUGIN_EXPORT extern "C" SLUICE_PLUGIN_VISIBILITY
#else
#define SLUICE_PLUGIN_EXPORT SLUICE_PLUGIN_VISIBILITY
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SLUICE_SLUICEPLUGIN_H */
