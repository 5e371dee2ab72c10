// HostileReentry.cpp - the hostile plugin's calls into the library.
#include "HostileReentry.h"

#include "sluice/Sluice.h"

namespace hostile {
namespace {

// Looks up the library's create and destroy exports at run time and takes one stream through them
// from open to close, giving the outcome as text.
template <typename Fn>
Fn LibraryExport(const char* name) {
    return reinterpret_cast<Fn>(LibraryExportAddress(name));
}

}  // namespace

std::string TryStream(const char* protocol) {
    auto create = LibraryExport<IStreamInterface* (*)(const char*)>("Sluice_CreateInstance");
    auto destroy = LibraryExport<void (*)(IStreamInterface*)>("Sluice_DestroyInstance");
    // Both are needed before anything is opened: without destroy, a created stream could not be
    // closed.
    if (create == nullptr || destroy == nullptr)
        return "no library";
    IStreamInterface* stream = create((std::string(protocol) + ":from-a-plugin").c_str());
    if (stream == nullptr)
        return "null";
    const intptr_t result = stream->StartStream(1, 2, 3);
    destroy(stream);
    return "stream " + std::to_string(result);
}

}  // namespace hostile
