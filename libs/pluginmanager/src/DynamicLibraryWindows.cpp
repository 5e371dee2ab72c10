// DynamicLibraryWindows.cpp - LoadLibraryExW, GetProcAddress and FreeLibrary.
#include "DynamicLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

#include "WindowsText.h"

namespace pluginmanager {
namespace {

HMODULE AsModule(void* handle) {
    return static_cast<HMODULE>(handle);
}

// The full form of `wide`: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes full paths only.
bool FullPath(const std::wstring& wide, std::wstring* full) {
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return false;
    }
    std::wstring result(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, result.data(), nullptr);
    if (written == 0 || written >= needed) {
        return false;
    }
    result.resize(written);
    *full = std::move(result);
    return true;
}

// A loader error must not wait on a dialog box ("The program can't start because ... is
// missing"): the manager runs in programs that no one watches.
class QuietErrors {
public:
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &m_old); }
    ~QuietErrors() { SetThreadErrorMode(m_old, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD m_old = 0;
};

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

// The config's paths are UTF-8; the wide call takes any name the file system holds. Windows
// binds every import when it loads a DLL, so a missing symbol or DLL fails here, as RTLD_NOW
// does; and a DLL's exports never serve another DLL's imports unless it names this one.
// The DLLs the plugin needs are looked for in its own folder first, where a plugin ships them,
// then in the program's folder and the system's; never in the current folder or on PATH, where
// anyone may have put a DLL of the same name.
DynamicLibrary DynamicLibrary::Open(const std::string& path, std::string* error) {
    std::wstring wide;
    std::wstring full;
    if (!WideFromUtf8(path, &wide)) {
        *error = path + ": the path is not valid UTF-8";
        return DynamicLibrary();
    }
    if (!FullPath(wide, &full)) {
        *error = path + ": " + SystemErrorText(GetLastError());
        return DynamicLibrary();
    }
    HMODULE module = nullptr;
    DWORD code = 0;
    {
        QuietErrors quiet;
        module =
            LoadLibraryExW(full.c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        // Read at once: the next system call may overwrite it.
        code = GetLastError();
    }
    if (module == nullptr) {
        *error = path + ": " + SystemErrorText(code);
        return DynamicLibrary();
    }
    return DynamicLibrary(module, module);
}

// GetProcAddress reads this module's own export table and nothing else: a symbol of a DLL it
// depends on is never found through it, so no ownership check is needed here, unlike dlsym.
void* DynamicLibrary::FindOwnSymbol(const char* symbol) const {
    if (m_handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(AsModule(m_handle), symbol));
}

void DynamicLibrary::Close() {
    if (m_handle != nullptr) {
        // Ignore errors: the handle is gone either way and no caller could act on it.
        FreeLibrary(AsModule(m_handle));
        m_handle = nullptr;
        m_own = nullptr;
    }
}

}  // namespace pluginmanager
