// StreamFactory.cpp - Sluice_CreateInstance and Sluice_DestroyInstance.
//
// The factory keeps no state: it picks the plugin by the URL's scheme, builds a forwarder around
// a copy of the plugin's table and hands it to the client, who owns it until it is destroyed.
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/ExceptionBarrier.h"
#include "core/PluginRegistry.h"
#include "platform/Log.h"
#include "sluice/Sluice.h"
#include "stream/CStreamImplement.h"

namespace sluice {
namespace {

// Has the plugin open its stream. A C++ plugin that throws out of its create entry is taken as
// a refusal.
bool OpenStream(CStreamImplement& stream) noexcept {
    try {
        return stream.InitStream() == 0;
    } catch (...) {
        return false;
    }
}

IStreamInterface* CreateStream(const char* url) {
    if (url == nullptr) {
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  url is null");
        return nullptr;
    }
    // Only the scheme is looked at; a view of the client's bytes is all the URL ever becomes.
    const std::string_view whole(url);
    const size_t colon = whole.find(':');
    if (colon == std::string_view::npos) {
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  url is invalid");
        return nullptr;
    }
    if (colon == 0) {
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  proto is empty");
        return nullptr;
    }
    const std::string_view protocol = whole.substr(0, colon);

    PluginFuncTable entryPoints;
    if (GetPluginFuncTable(protocol, &entryPoints) != 0) {
        const std::string name(protocol);  // the record wants the scheme alone, terminated
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  get plugin failed, %s",
                         name.c_str());
        return nullptr;
    }

    std::unique_ptr<CStreamImplement> stream(new (std::nothrow) CStreamImplement(entryPoints));
    if (!stream) {
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  new stream failed");
        return nullptr;
    }
    if (!OpenStream(*stream)) {
        // Recorded before the object goes; the plugin made no stream, so nothing to destroy.
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  init stream failed");
        return nullptr;
    }
    return stream.release();
}

// Only the failed-lookup record allocates (a scheme longer than the short-string buffer); if
// that fails, the refusal is reported as memory running out.
IStreamInterface* CreateStreamOrReportMemory(const char* url) {
    try {
        return CreateStream(url);
    } catch (const std::bad_alloc&) {
        SLUICE_LOG_ERROR("Sluice_CreateInstance", "sluice CreateInstance,  new stream failed");
        return nullptr;
    }
}

}  // namespace
}  // namespace sluice

extern "C" IStreamInterface* Sluice_CreateInstance(const char* url) {
    return sluice::ExceptionBarrier("Sluice_CreateInstance",
                                    static_cast<IStreamInterface*>(nullptr),
                                    [url] { return sluice::CreateStreamOrReportMemory(url); });
}

extern "C" void Sluice_DestroyInstance(IStreamInterface* stream) {
    if (stream == nullptr) {
        return;
    }
    // The registry is not consulted: the object reaches its plugin through its own copy.
    auto* impl = static_cast<sluice::CStreamImplement*>(stream);
    sluice::ExceptionBarrier("Sluice_DestroyInstance", 0, [impl] { return impl->FiniStream(); });
    delete impl;
}
