/* bad_description_plugin.c - a plugin that works, and whose description table is wrong past its
 * ABI stamp, which the plugin manager never reads: WILD_COUNT counts 0xffffffff options for its
 * one row, UNREADABLE_KEY gives its one option a key at an address no process has. sluice-probe
 * must name the fault without reading past the row, and without crashing, in a child or not. */
#include <stdint.h>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluicePlugin.h"

#if defined(UNREADABLE_KEY)
#define ONE_KEY ((const char*)(uintptr_t)16)
#define ONE_COUNT 1u
#else
#define ONE_KEY "fps"
#define ONE_COUNT 0xffffffffu
#endif

static const SluiceOptionDescription kOptions[] = {
    {ONE_KEY, SLUICE_OPTION_INT, 1, 100, NULL, "25", "frames a second"},
};
static const SluicePluginDescription kDescription = {
    sizeof(SluicePluginDescription),
    SLUICE_PLUGIN_ABI_MAJOR,
    SLUICE_PLUGIN_ABI_MINOR,
    "badtable",
    "1.0.0",
    "a wrong description table",
    NULL,
    kOptions,
    ONE_COUNT,
    sizeof(SluiceOptionDescription),
};

SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {
    return &kDescription;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return 1;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    (void)h;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    (void)h, (void)a, (void)b, (void)c;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    (void)h;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    (void)h, (void)a, (void)b;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    (void)h, (void)a, (void)b;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {
    (void)h, (void)a;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    (void)h;
    return 0;
}
