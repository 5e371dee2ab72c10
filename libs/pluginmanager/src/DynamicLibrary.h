// DynamicLibrary.h - the loader primitives the manager needs: open, find an own symbol, close.
// No policy here: which file may be opened, and what a failure means, is the manager's.
// DynamicLibraryPosix.cpp (dlopen) and DynamicLibraryWindows.cpp (LoadLibraryExW) implement it;
// the build compiles the one of its system.
#ifndef PLUGINMANAGER_DYNAMICLIBRARY_H
#define PLUGINMANAGER_DYNAMICLIBRARY_H

#include <string>

namespace pluginmanager {

// An open library, closed when the object goes. Move-only.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { Close(); }
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Opens `path` with every symbol bound now and none made global. `path` must hold a
    // separator ('/', or '\\' on Windows), so that the loader never searches for it. On failure
    // the result is not open and *error holds the loader's text.
    static DynamicLibrary Open(const std::string& path, std::string* error);

    bool IsOpen() const { return m_handle != nullptr; }

    // The address of `symbol` when this library itself defines it; null when it is missing or
    // would come from a library this one depends on.
    void* FindOwnSymbol(const char* symbol) const;

    void Close();

private:
    DynamicLibrary(void* handle, const void* own) : m_handle(handle), m_own(own) {}

    void* m_handle = nullptr;
    // The loader's record of this library, asked for once: its link_map on POSIX, its module
    // on Windows.
    const void* m_own = nullptr;
};

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_DYNAMICLIBRARY_H
