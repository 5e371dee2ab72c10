/* thread_plugin.c - a well-behaved plugin that holds a thread while it is started.
 *
 * Its Sluice_Init starts a worker thread (on the first of nested starts) and its Sluice_Fini
 * joins it (on the stop that balances the first start), as a plugin with a reader or timer
 * thread does. The thread runs the library's own code until it is joined, so closing the
 * library while it runs crashes the process. Built twice, under two tags, to be two libraries.
 * Starts, stops and the thread's start and end are appended to the file named by THREAD_EVENTS,
 * tagged with THREAD_TAG. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "sluice/SluicePlugin.h"

#ifndef THREAD_TAG
#define THREAD_TAG "thread"
#endif

static int g_starts;          /* nested starts; Sluice_Init and Sluice_Fini run one at a time */
static pthread_t g_thread;    /* valid while g_starts > 0 */
static atomic_int g_stopping; /* asks the thread to end */
static atomic_long g_ticks;   /* the thread's work, so that it keeps running the library's code */

static void Event(const char* what) {
    const char* path = getenv("THREAD_EVENTS");
    FILE* f = path != NULL ? fopen(path, "a") : NULL;
    if (f == NULL) {
        return;
    }
    fprintf(f, "%s %s\n", THREAD_TAG, what);
    fclose(f);
}

static void* Work(void* unused) {
    const struct timespec tick = {0, 200000}; /* 0.2 ms */
    (void)unused;
    while (!atomic_load(&g_stopping)) {
        atomic_fetch_add(&g_ticks, 1);
        nanosleep(&tick, NULL);
    }
    return NULL;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    Event("init");
    if (g_starts++ == 0) {
        atomic_store(&g_stopping, 0);
        if (pthread_create(&g_thread, NULL, Work, NULL) != 0) {
            g_starts = 0;
            return -1;
        }
        Event("thread started");
    }
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    Event("fini");
    if (g_starts > 0 && --g_starts == 0) {
        atomic_store(&g_stopping, 1);
        pthread_join(g_thread, NULL);
        Event("thread joined");
    }
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return g_starts > 0 ? 1 : 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    (void)h;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    (void)h;
    (void)a;
    (void)b;
    (void)c;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    (void)h;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    (void)h;
    (void)a;
    (void)b;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    (void)h;
    (void)a;
    (void)b;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {
    (void)h;
    (void)a;
    return 0;
}

/* The number of ticks so far: a stream call that tells which library serves it. */
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    (void)h;
    return atomic_load(&g_ticks) >= 0 ? THREAD_ID : -1;
}
