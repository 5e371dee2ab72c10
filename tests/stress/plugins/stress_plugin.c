/* stress_plugin.c - a plugin that checks how the library drives it, for the stress and cycle
 * tools. Built once per served name (STRESS_TAG tells them apart in results).
 *
 * Every handle it gives out is unique and sits in a slot until destroyed; a destroy of a handle
 * that is not live, or a call on one, counts as an error. The counters use relaxed atomics only,
 * so that the plugin adds no ordering of its own that could hide a race of the library from
 * ThreadSanitizer. */
#include <stdatomic.h>

#include "sluice/SluicePlugin.h"

#ifndef STRESS_TAG
#define STRESS_TAG 1
#endif

/* What the tools read through Stress_Counters. */
typedef struct StressCounters {
    long inits;
    long finis;
    long creates;
    long destroys;
    long calls;
    long errors;
} StressCounters;

SLUICE_PLUGIN_EXPORT void Stress_Counters(StressCounters* out);

#define SLOT_COUNT 4096 /* far more than the streams open at once */

static _Atomic intptr_t g_slots[SLOT_COUNT]; /* the live handle of each slot, 0 when free */
static atomic_long g_lastHandle;
static atomic_long g_inits, g_finis, g_creates, g_destroys, g_calls, g_errors;

static long Load(atomic_long* counter) {
    return atomic_load_explicit(counter, memory_order_relaxed);
}

static void Count(atomic_long* counter) {
    atomic_fetch_add_explicit(counter, 1, memory_order_relaxed);
}

void Stress_Counters(StressCounters* out) {
    out->inits = Load(&g_inits);
    out->finis = Load(&g_finis);
    out->creates = Load(&g_creates);
    out->destroys = Load(&g_destroys);
    out->calls = Load(&g_calls);
    out->errors = Load(&g_errors);
}

static _Atomic intptr_t* SlotOf(StreamHandle h) {
    return &g_slots[(uintptr_t)h % SLOT_COUNT];
}

/* Every call is checked against the handle's slot, and answers with the plugin's tag. */
static intptr_t Call(StreamHandle h, intptr_t value) {
    if (h <= 0 || atomic_load_explicit(SlotOf(h), memory_order_relaxed) != h) {
        Count(&g_errors);
    }
    Count(&g_calls);
    return STRESS_TAG * 1000000 + value;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    Count(&g_inits);
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    Count(&g_finis);
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    for (;;) {
        const intptr_t h =
            (intptr_t)atomic_fetch_add_explicit(&g_lastHandle, 1, memory_order_relaxed) + 1;
        intptr_t expected = 0;
        if (atomic_compare_exchange_strong_explicit(SlotOf(h), &expected, h, memory_order_relaxed,
                                                    memory_order_relaxed)) {
            Count(&g_creates);
            return h;
        }
    }
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    intptr_t live = h;
    if (h <= 0 || !atomic_compare_exchange_strong_explicit(
                      SlotOf(h), &live, 0, memory_order_relaxed, memory_order_relaxed)) {
        Count(&g_errors); /* destroyed twice, or never created */
    }
    Count(&g_destroys);
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,
                                                 intptr_t c) {
    return Call(h, a + 2 * b + 3 * c);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    return Call(h, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return Call(h, a + 2 * b);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {
    return Call(h, a + 2 * b);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {
    return Call(h, a);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return Call(h, 0);
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t a, intptr_t b, intptr_t c,
                                                intptr_t d, intptr_t e) {
    return Call(h, a + b + c + d + e);
}
