/* misbehaving_plugin.c - a plugin with every entry that takes its process down, for
 * sluice-probe --isolate to name: MISBEHAVE_CRASH writes to an address no process has,
 * MISBEHAVE_HANG never returns, MISBEHAVE_EXIT calls exit with EXIT_STATUS (3 by default),
 * MISBEHAVE_SPAWN leaves a process
 * of its own running that holds every file its parent had open (SpawnPosix.c, SpawnWindows.c),
 * MISBEHAVE_PRINT prints on stdout (a line
 * flushed, and one left in the C runtime's buffer); IN_CONSTRUCTOR does it while the
 * loader runs the library's constructors, IN_DESCRIBE in SluicePlugin_Describe (which the plugin
 * manager calls at every start for the ABI stamp), IN_INIT in Sluice_Init, IN_START in
 * Sluice_StartStream and IN_STOP in Sluice_StopStream (which only a stream reaches). OTHER_ABI
 * describes it as built for the next major version of the plugin ABI, which the manager never
 * starts; OMIT_FORCE_IFRAME leaves out a required entry, so that the library never starts it
 * either. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluicePlugin.h"

#if defined(MISBEHAVE_SPAWN)
/* Starts a process that sleeps a minute, inheriting every file, and writes its ID to the file
 * that SLUICE_TEST_SPAWN_FILE names. */
void SpawnSleeper(void);
#endif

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
#elif defined(MISBEHAVE_PRINT)
    printf("plugin output on stdout, flushed\n");
    fflush(stdout);
    printf("plugin output on stdout, left in the buffer\n");
#elif defined(MISBEHAVE_SPAWN)
    SpawnSleeper();
#endif
}

#if defined(IN_CONSTRUCTOR)
__attribute__((constructor)) static void OnLoad(void) {
    Misbehave();
}
#endif

#if defined(IN_DESCRIBE) || defined(OTHER_ABI)
static const SluicePluginDescription kDescription = {
    sizeof(SluicePluginDescription),
#if defined(OTHER_ABI)
    SLUICE_PLUGIN_ABI_MAJOR + 1,
#else
    SLUICE_PLUGIN_ABI_MAJOR,
#endif
    SLUICE_PLUGIN_ABI_MINOR,
    "misbehaving",
    "1.0.0",
    "takes its process down",
    NULL,
    NULL,
    0,
    sizeof(SluiceOptionDescription),
};

SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {
#if defined(IN_DESCRIBE)
    Misbehave();
#endif
    return &kDescription;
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
#if defined(IN_START)
    Misbehave();
#endif
    (void)h, (void)a, (void)b, (void)c;
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
#if defined(IN_STOP)
    Misbehave();
#endif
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
#ifndef OMIT_FORCE_IFRAME
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return h - 1;
}
#endif
