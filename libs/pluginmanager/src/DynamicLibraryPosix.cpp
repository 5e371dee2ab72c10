// DynamicLibraryPosix.cpp - dlopen, dlsym and dlclose, with the ownership check on symbols.
#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <utility>

namespace pluginmanager {
namespace {

// The loader's record of the object that holds `address`, or null. _dl_find_object answers in
// logarithmic time; dladdr1 walks every loaded object, which made starting N plugins cost N^2.
const link_map* OwnerOf(void* address) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
    dl_find_object found{};
    if (_dl_find_object(address, &found) != 0) {
        return nullptr;
    }
    return found.dlfo_link_map;
#else
    Dl_info info;
    link_map* owner = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return owner;
#endif
}

const link_map* LinkMapOf(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) {
        return nullptr;
    }
    return map;
}

}  // namespace

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_own(std::exchange(other.m_own, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_own = std::exchange(other.m_own, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string* error) {
    // RTLD_NOW: a missing symbol fails here, not at the first call into the plugin.
    // RTLD_LOCAL: one plugin's symbols never satisfy another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror's buffer is reused by the next loader call: copy it now.
        const char* text = dlerror();
        *error = text != nullptr ? text : path + ": cannot be loaded";
        return DynamicLibrary();
    }
    return DynamicLibrary(handle, LinkMapOf(handle));
}

// dlsym on a handle searches the library and then its dependencies; the link maps tell which
// object the address came from. Comparing link maps, not base addresses, holds for any layout.
void* DynamicLibrary::FindOwnSymbol(const char* symbol) const {
    if (m_handle == nullptr || m_own == nullptr) {
        return nullptr;
    }
    void* address = dlsym(m_handle, symbol);
    return address != nullptr && OwnerOf(address) == m_own ? address : nullptr;
}

void DynamicLibrary::Close() {
    if (m_handle != nullptr) {
        // Ignore errors: the handle is gone either way and no caller could act on it.
        dlclose(m_handle);
        m_handle = nullptr;
        m_own = nullptr;
    }
}

}  // namespace pluginmanager
