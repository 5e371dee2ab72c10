/* incomplete_plugin.c - a plugin that lacks one required entry, or refuses every stream, for
 * sluice-probe to name. OMIT_FORCE_IFRAME leaves out Sluice_ForceIFrame; OMIT_INIT leaves out
 * Sluice_Init (the build then links libsluice.so, whose own Sluice_Init must not count as the
 * plugin's); REFUSE_STREAMS has every entry, but its Sluice_CreateInstance gives 0. */
#include "sluice/SluicePlugin.h"

#ifndef OMIT_INIT
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    return 0;
}
#endif
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
#ifdef REFUSE_STREAMS
    return 0;
#else
    return 1;
#endif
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
#ifndef OMIT_FORCE_IFRAME
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    return h - 1;
}
#endif
