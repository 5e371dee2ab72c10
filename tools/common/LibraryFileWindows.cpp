// LibraryFileWindows.cpp - the module that holds one of the library's exports, and its file.
// A DLL's name carries no version (sluice.dll), so none is given.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <vector>

#include "LibraryFile.h"
#include "sluice/Sluice.h"

namespace sluice::tools {

LibraryFile RunningLibrary() {
    LibraryFile file;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&Sluice_Init), &module)) {
        return file;
    }
    std::vector<wchar_t> name(MAX_PATH);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return file;
        }
        if (length < name.size()) {
            file.path = std::filesystem::path(std::wstring(name.data(), length)).u8string();
            return file;
        }
        name.resize(name.size() * 2);
    }
    return file;
}

}  // namespace sluice::tools
