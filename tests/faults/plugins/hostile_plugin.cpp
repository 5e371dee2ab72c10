// hostile_plugin.cpp - a C++ plugin that misbehaves on purpose, loaded by the real plugin
// manager. Built in variants:
//   HOSTILE_THROW_INIT  its Sluice_Init throws a C++ exception out of the plugin's library
//   HOSTILE_REENTER     its Sluice_Init and Sluice_Fini open streams through the library's own
//                       exports, of the protocol "peer" and of its own (HOSTILE_NAME)
// What it sees is appended to the file named by HOSTILE_EVENTS.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "HostileReentry.h"
#include "sluice/SluicePlugin.h"

#ifndef HOSTILE_NAME
#define HOSTILE_NAME "hostile"
#endif

namespace {

void Event(const std::string& what) {
    const char* path = std::getenv("HOSTILE_EVENTS");
    if (path == nullptr)
        return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what.c_str());
        std::fclose(f);
    }
}

}  // namespace

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
#ifdef HOSTILE_THROW_INIT
    Event("init throws");
    throw std::runtime_error("this plugin refuses to start");
#else
    Event(std::string("init peer ") + hostile::TryStream("peer"));
    Event(std::string("init self ") + hostile::TryStream(HOSTILE_NAME));
    return 0;
#endif
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    Event(std::string("fini peer ") + hostile::TryStream("peer"));
    Event(std::string("fini self ") + hostile::TryStream(HOSTILE_NAME));
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return 0x4444;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle, intptr_t a, intptr_t b, intptr_t c) {
    return a + b + c;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle, intptr_t, intptr_t) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle, intptr_t, intptr_t) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle, intptr_t) {
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle) {
    return 0;
}
