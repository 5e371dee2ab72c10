// LibraryFileWindows.cpp - the module that holds one of the library's exports, its file, and
// the version its version resource gives (a DLL's name carries none: sluice.dll).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LibraryFile.h"
#include "sluice/Sluice.h"

namespace sluice::tools {
namespace {

// "0.1.0" from the file's fixed version information, or "" when it has none.
std::string ResourceVersion(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) {
        return "";
    }
    std::vector<unsigned char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return "";
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace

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
            const std::wstring wide(name.data(), length);
            file.path = std::filesystem::path(wide).u8string();
            file.version = ResourceVersion(wide);
            return file;
        }
        name.resize(name.size() * 2);
    }
    return file;
}

}  // namespace sluice::tools
