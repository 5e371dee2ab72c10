/*
 * Sluice.h - the client's interface to Sluice.
 *
 * Sluice opens media streams of many protocols through one interface. It streams nothing
 * itself: each protocol is served by a plugin that the plugin manager loads from the file
 * ".\Sluice_Plugin.ini" in the current directory. The URL's scheme, the bytes before its first
 * colon, picks the plugin; every operation of the returned stream goes straight to that plugin.
 *
 * Calling order:
 *   1. Sluice_Init before anything else; calls nest and are counted.
 *   2. Sluice_CreateInstance / Sluice_DestroyInstance, from any threads.
 *   3. Every stream destroyed before the Sluice_Fini that balances the first Sluice_Init.
 * Sluice_Init and Sluice_Fini are made one at a time, and no other call of the library overlaps
 * the first start or the final stop.
 *
 * Failures: Sluice_Init gives 0 or -1; Sluice_CreateInstance gives null. Each failure writes one
 * record through the log library (tag "StreamError").
 */
#ifndef SLUICE_SLUICE_H
#define SLUICE_SLUICE_H

/* C stops here, with one message and nothing after it: IStreamInterface is a C++ class. */
#ifndef __cplusplus
#error "sluice/Sluice.h is for C++ clients: build as C++; a C plugin includes SluicePlugin.h"
#else

#include <stdint.h>

#include "SluiceExport.h"

/*
 * A stream, as the client sees it. Each operation calls the plugin's entry point of the same
 * name with the plugin's stream handle first and the caller's values unchanged after it, and
 * returns the plugin's result unchanged: no lock, no check, no record in between. What the
 * values mean is the plugin's contract (see SluiceMedia.h for the convention of Sluice's own
 * plugins). Calls on one stream may come from several threads at once if the plugin allows it.
 *
 * PTZControl, GetVideoEffect and SetVideoEffect return -1 when the plugin does not export that
 * entry point.
 *
 * The object belongs to the library: pass it to Sluice_DestroyInstance, never delete it.
 */
class IStreamInterface {
public:
    virtual ~IStreamInterface() {}
    virtual intptr_t StartStream(intptr_t, intptr_t, intptr_t) = 0;
    virtual intptr_t StopStream() = 0;
    virtual intptr_t SetDataCallBack(intptr_t, intptr_t) = 0;
    virtual intptr_t SetMsgCallBack(intptr_t, intptr_t) = 0;
    virtual intptr_t SetTransMethod(intptr_t) = 0;
    virtual intptr_t ForceIFrame() = 0;
    virtual intptr_t PTZControl(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) = 0;
    virtual intptr_t GetVideoEffect() = 0;
    virtual intptr_t SetVideoEffect(intptr_t, intptr_t, intptr_t, intptr_t) = 0;
};

/* Starts the library, or counts one more start. The call that finds it stopped loads the
 * plugins listed in ".\Sluice_Plugin.ini". Returns 0 when started (by this call or an earlier
 * one), -1 when this call failed; a -1 is not balanced by Sluice_Fini. */
extern "C" SLUICE_API int32_t Sluice_Init(void);

/* Balances one Sluice_Init that returned 0. The last one unloads and stops every plugin. A call
 * without a matching start does nothing. */
extern "C" SLUICE_API void Sluice_Fini(void);

/* Opens a stream for `url` ("proto:anything") with the plugin filed under "proto". Only the
 * scheme is used: the URL is not kept and does not reach the plugin. Returns null, with one
 * error record, when the URL is null or has no scheme, no plugin serves the scheme, memory runs
 * out or the plugin refuses. Safe from any thread once the library is started. */
extern "C" SLUICE_API IStreamInterface* Sluice_CreateInstance(const char* url);

/* Has the plugin destroy the stream and frees the object. Null is ignored. The object must come
 * from Sluice_CreateInstance, be destroyed once, and no other call on it may overlap this one. */
extern "C" SLUICE_API void Sluice_DestroyInstance(IStreamInterface* stream);

#endif /* __cplusplus */

#endif /* SLUICE_SLUICE_H */
