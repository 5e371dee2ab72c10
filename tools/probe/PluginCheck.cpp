// PluginCheck.cpp - what a plugin check means the same way on every system, and a stream tried
// with a started plugin's entries.
#include "PluginCheck.h"

#include <cstring>
#include <mutex>

#include "sluice/SluiceMedia.h"

namespace sluice::probe {

const char* const kEntryNames[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};

bool LibraryWouldStart(const PluginCheck& check) {
    const Description& d = check.description;
    if (check.failure != OpenFailure::kNone ||
        (d.stamped && d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR)) {
        return false;
    }
    for (size_t i = 0; i < SLUICE_REQUIRED_ENTRY_COUNT; ++i) {
        if (check.entries[i].state != EntryState::kPresent) {
            return false;
        }
    }
    return true;
}

bool IsStreamStep(const std::string& step) {
    for (const char* entry : {SLUICE_ENTRY_CREATE_INSTANCE, SLUICE_ENTRY_SET_DATA_CALLBACK,
                              SLUICE_ENTRY_SET_MSG_CALLBACK, SLUICE_ENTRY_START_STREAM,
                              SLUICE_ENTRY_STOP_STREAM, SLUICE_ENTRY_DESTROY_INSTANCE}) {
        if (step == entry) {
            return true;
        }
    }
    return false;
}

namespace {

// What the callbacks keep: a plugin may call them from threads of its own.
struct Heard {
    std::mutex lock;
    std::string refusal;
};

void OnFrame(intptr_t /*user*/, const SluiceFrame* /*frame*/) {}

void OnMessage(intptr_t user, int32_t code, intptr_t detail) {
    if (code != SLUICE_MSG_START_REFUSED || detail == 0) {
        return;
    }
    Heard* heard = reinterpret_cast<Heard*>(user);
    std::lock_guard<std::mutex> guard(heard->lock);
    heard->refusal = reinterpret_cast<const char*>(detail);
}

}  // namespace

StreamCheck TryStream(const StreamEntries& entries, const std::string& url, CheckSteps* steps) {
    StreamCheck result;
    result.tried = true;
    steps->Entering(SLUICE_ENTRY_CREATE_INSTANCE);
    const StreamHandle stream = entries.create();
    if (stream == 0) {
        return result;
    }
    result.created = true;
    // Static: a plugin that calls back after its destroy must find it still there.
    static Heard heard;
    steps->Entering(SLUICE_ENTRY_SET_DATA_CALLBACK);
    entries.setData(stream, reinterpret_cast<intptr_t>(&OnFrame), 0);
    steps->Entering(SLUICE_ENTRY_SET_MSG_CALLBACK);
    entries.setMessage(stream, reinterpret_cast<intptr_t>(&OnMessage),
                       reinterpret_cast<intptr_t>(&heard));
    steps->Entering(SLUICE_ENTRY_START_STREAM);
    result.startResult = entries.start(stream, reinterpret_cast<intptr_t>(url.c_str()), 0, 0);
    steps->Entering(SLUICE_ENTRY_STOP_STREAM);
    entries.stop(stream);
    steps->Entering(SLUICE_ENTRY_DESTROY_INSTANCE);
    entries.destroy(stream);
    std::lock_guard<std::mutex> guard(heard.lock);  // no callback runs after the destroy
    result.refusal = heard.refusal;
    return result;
}

void RunStartAndStop(const EntryLookup& entry, PluginCheck* check, CheckSteps* steps,
                     const std::string& streamUrl) {
    if (!LibraryWouldStart(*check)) {
        return;
    }
    const auto init = reinterpret_cast<SluiceInitFn>(entry(SLUICE_ENTRY_INIT));
    const auto fini = reinterpret_cast<SluiceFiniFn>(entry(SLUICE_ENTRY_FINI));
    steps->Entering(SLUICE_ENTRY_INIT);
    init();
    if (!streamUrl.empty()) {
        StreamEntries stream;
        stream.create =
            reinterpret_cast<SluiceCreateInstanceFn>(entry(SLUICE_ENTRY_CREATE_INSTANCE));
        stream.setData =
            reinterpret_cast<SluiceSetDataCallBackFn>(entry(SLUICE_ENTRY_SET_DATA_CALLBACK));
        stream.setMessage =
            reinterpret_cast<SluiceSetMsgCallBackFn>(entry(SLUICE_ENTRY_SET_MSG_CALLBACK));
        stream.start = reinterpret_cast<SluiceStartStreamFn>(entry(SLUICE_ENTRY_START_STREAM));
        stream.stop = reinterpret_cast<SluiceStopStreamFn>(entry(SLUICE_ENTRY_STOP_STREAM));
        stream.destroy =
            reinterpret_cast<SluiceDestroyInstanceFn>(entry(SLUICE_ENTRY_DESTROY_INSTANCE));
        check->stream = TryStream(stream, streamUrl, steps);
    }
    steps->Entering(SLUICE_ENTRY_FINI);
    fini();
    check->started = true;
}

}  // namespace sluice::probe
