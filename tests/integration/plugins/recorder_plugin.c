/* recorder_plugin.c - a test plugin in C that remembers every stream call it gets.
 *
 * Built several times with different switches:
 *   OMIT_FORCE_IFRAME  lacks a required entry          OMIT_OPTIONAL  lacks entries 11 to 13
 *   OMIT_INIT          lacks Sluice_Init               REFUSE_STREAMS  create gives 0
 *   RECORDER_ABI_MAJOR and RECORDER_ABI_MINOR: describes itself, stamped with that plugin ABI
 * Start and stop events are appended to the file named by RECORDER_EVENTS (if set), tagged with
 * RECORDER_TAG, so that a test can read them after the library is closed. */
#include <stdio.h>
#include <stdlib.h>

#include "sluice/SluicePlugin.h"

#ifndef RECORDER_TAG
#define RECORDER_TAG "recorder"
#endif

/* The last stream call: entry name, handle and values. Read by tests through Recorder_Last. */
typedef struct RecorderCall {
    const char* entry;
    intptr_t args[6];
    int argCount;
} RecorderCall;

static RecorderCall g_last;
static intptr_t g_result;
static intptr_t g_nextHandle = 0x5000;

SLUICE_PLUGIN_EXPORT const RecorderCall* Recorder_Last(void);
SLUICE_PLUGIN_EXPORT void Recorder_SetResult(intptr_t result);

const RecorderCall* Recorder_Last(void) {
    return &g_last;
}
void Recorder_SetResult(intptr_t result) {
    g_result = result;
}

static void Event(const char* what) {
    const char* path = getenv("RECORDER_EVENTS");
    if (path == NULL) {
        return;
    }
    FILE* f = fopen(path, "a");
    if (f == NULL) {
        return;
    }
    fprintf(f, "%s %s\n", RECORDER_TAG, what);
    fclose(f);
}

static intptr_t Remember(const char* entry, int count, intptr_t h, intptr_t a, intptr_t b,
                         intptr_t c, intptr_t d, intptr_t e) {
    g_last.entry = entry;
    g_last.argCount = count;
    g_last.args[0] = h;
    g_last.args[1] = a;
    g_last.args[2] = b;
    g_last.args[3] = c;
    g_last.args[4] = d;
    g_last.args[5] = e;
    return g_result;
}

#ifdef RECORDER_ABI_MAJOR
#include "sluice/SluiceDescribe.h"

static const char* const kSchemes[] = {NULL};
static const SluicePluginDescription kDescription = {
    .size = sizeof(SluicePluginDescription),
    .abiMajor = RECORDER_ABI_MAJOR,
    .abiMinor = RECORDER_ABI_MINOR,
    .name = "recorder",
    .version = "1.0.0",
    .summary = "remembers every stream call it gets",
    .schemes = kSchemes,
};

SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void);
const SluicePluginDescription* SluicePlugin_Describe(void) {
    Event("describe");
    return &kDescription;
}
#endif

#ifndef OMIT_INIT
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    Event("init");
    return 0;
}
#endif

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    Event("fini");
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
#ifdef REFUSE_STREAMS
    Event("refuse");
    return g_nextHandle * 0;
#else
    Event("create");
    return g_nextHandle++;
#endif
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    char text[64];
    snprintf(text, sizeof text, "destroy %ld", (long)h);
    Event(text);
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    return Remember("Sluice_StartStream", 4, h, a, b, c, 0, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    return Remember("Sluice_StopStream", 1, h, 0, 0, 0, 0, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return Remember("Sluice_SetDataCallBack", 3, h, a, b, 0, 0, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return Remember("Sluice_SetMsgCallBack", 3, h, a, b, 0, 0, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {
    return Remember("Sluice_SetTransMethod", 2, h, a, 0, 0, 0, 0);
}

#ifndef OMIT_FORCE_IFRAME
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return Remember("Sluice_ForceIFrame", 1, h, 0, 0, 0, 0, 0);
}
#endif

#ifndef OMIT_OPTIONAL
SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t a, intptr_t b, intptr_t c,
                                                intptr_t d, intptr_t e) {
    return Remember("Sluice_PTZControl", 6, h, a, b, c, d, e);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_GetVideoEffect(StreamHandle h) {
    return Remember("Sluice_GetVideoEffect", 1, h, 0, 0, 0, 0, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetVideoEffect(StreamHandle h, intptr_t a, intptr_t b,
                                                    intptr_t c, intptr_t d) {
    return Remember("Sluice_SetVideoEffect", 5, h, a, b, c, d, 0);
}
#endif
