/* example_plugin.c - the smallest complete protocol plugin, in C.
 *
 * Each stream is a counter: StartStream remembers its first value, and every other operation
 * answers with something derived from its arguments so that a client can see them arrive. */
#include <stdlib.h>

#include "sluice/SluicePlugin.h"

typedef struct ExampleStream {
    intptr_t started;
    intptr_t transMethod;
} ExampleStream;

static ExampleStream* AsStream(StreamHandle h) {
    return (ExampleStream*)h;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return (StreamHandle)calloc(1, sizeof(ExampleStream));
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    free(AsStream(h));
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    AsStream(h)->started = a;
    return a + b + c;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    AsStream(h)->started = 0;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    (void)h;
    return cb ^ u;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    (void)h;
    return cb ^ u;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t method) {
    AsStream(h)->transMethod = method;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    (void)h;
    return 0;
}
/* PTZ control and the video effects are optional: this plugin leaves them out. */
