/* example_plugin.c - the smallest complete protocol plugin, in C.
 *
 * Each stream is a counter: StartStream remembers its first value, and every other operation
 * answers with something derived from its arguments so that a client can see them arrive. It
 * describes itself by hand, as a C plugin does (sluice/SluiceDescribe.h): its values are not
 * the "key=value" options of SluiceMedia.h, so it lists none. */
#include <stdlib.h>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluicePlugin.h"

static const char* const kSchemes[] = {"example", NULL};
static const SluicePluginDescription kDescription = {
    .size = sizeof(SluicePluginDescription),
    .abiMajor = SLUICE_PLUGIN_ABI_MAJOR,
    .abiMinor = SLUICE_PLUGIN_ABI_MINOR,
    .name = "example",
    .version = "1.0.0",
    .summary = "a counter per stream that answers with what it was given",
    .schemes = kSchemes,
    .options = NULL,
    .optionCount = 0,
    .optionSize = sizeof(SluiceOptionDescription),
};

/* The ABI stamp comes first: the plugin manager reads it before it loads the plugin. */
SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {
    return &kDescription;
}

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
