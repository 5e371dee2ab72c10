/* misbehaving_plugin.c - a plugin with every entry that takes its process down, for
 * sluice-probe --isolate to name: MISBEHAVE_CRASH writes to an address no process has,
 * MISBEHAVE_HANG never returns, MISBEHAVE_EXIT calls exit with EXIT_STATUS (3 by default);
 * IN_CONSTRUCTOR does it while the loader runs the library's constructors, IN_INIT in
 * Sluice_Init. */
#include <stdlib.h>
#include <unistd.h>

#include "sluice/SluicePlugin.h"

#ifndef EXIT_STATUS
#define EXIT_STATUS 3
#endif

static void Misbehave(void) {
#if defined(MISBEHAVE_CRASH)
    /* Not null, so that a sanitizer's null check does not turn the crash into an exit; through
     * a volatile pointer, so that the compiler does not see where it points. */
    char* volatile nowhere = (char*)(uintptr_t)16;
    *nowhere = 1;
#elif defined(MISBEHAVE_HANG)
    for (;;) {
        sleep(60); /* sleep, not pause: mingw-w64 has the one and not the other */
    }
#elif defined(MISBEHAVE_EXIT)
    exit(EXIT_STATUS);
#endif
}

#if defined(IN_CONSTRUCTOR)
__attribute__((constructor)) static void OnLoad(void) {
    Misbehave();
}
#endif

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
#if defined(IN_INIT)
    Misbehave();
#endif
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return 1;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    return h - 1;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    return h + a + b + c;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    return h - 1;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return h + a + b;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return h + a + b;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {
    return h + a;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return h - 1;
}
