/* bench_plugin.c - the benchmarks' plugin: thirteen entry points that do next to nothing.
 *
 * Every cost the benchmarks measure is the library's or the loader's, so the plugin adds as
 * little as it can: no allocation, no shared state that threads would fight over, and each
 * operation answers with one of its arguments so that the call cannot be dropped. */
#include "sluice/SluicePlugin.h"

/* Every stream gets the same handle: the benchmarks need a nonzero one, not a distinct one,
 * and a counter would be written by every thread. */
static const char kStream = 0;

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return (StreamHandle)&kStream;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    return h;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    (void)h;
    (void)b;
    (void)c;
    return a;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    return h;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    (void)h;
    (void)u;
    return cb;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    (void)h;
    (void)u;
    return cb;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t method) {
    (void)h;
    return method;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return h;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t command, intptr_t a,
                                                intptr_t b, intptr_t c, intptr_t d) {
    (void)h;
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    return command;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_GetVideoEffect(StreamHandle h) {
    return h;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetVideoEffect(StreamHandle h, intptr_t a, intptr_t b,
                                                    intptr_t c, intptr_t d) {
    (void)h;
    (void)b;
    (void)c;
    (void)d;
    return a;
}
