// PluginCheckWindows.cpp - LoadLibraryExW and GetProcAddress on one plugin DLL, as the plugin
// manager opens it.
#include "PluginCheck.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fstream>

#include "WindowsText.h"

namespace sluice::probe {

namespace {

using tools::SystemText;
using tools::Wide;

// Whether the file starts like a PE image ("MZ"); false also when it cannot be read.
bool HasPeHeader(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

// The file must be there and a file, as the manager checks before the loader sees it.
bool CheckFile(const std::string& path, const std::wstring& wide, PluginCheck* check) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        check->failure = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                             ? OpenFailure::kMissing
                             : OpenFailure::kLoaderError;
        check->error = path + ": " + SystemText(code);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        check->failure = OpenFailure::kNotRegularFile;
        check->error = path + ": not a regular file";
        return false;
    }
    return true;
}

}  // namespace

// GetProcAddress reads the DLL's own export table only: an entry is there or missing, never
// found in a DLL the plugin depends on.
PluginCheck CheckPlugin(const std::string& path, CheckSteps* steps, const std::string& streamUrl) {
    PluginCheck check;
    wchar_t full[MAX_PATH * 4];
    const std::wstring given = Wide(path);
    const DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH * 4, full, nullptr);
    const std::wstring wide =
        length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : given;
    if (!CheckFile(path, wide, &check)) {
        return check;
    }
    if (steps != nullptr) {
        steps->Entering("loading");
    }
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    const DWORD code = GetLastError();
    SetThreadErrorMode(oldMode, nullptr);
    if (module == nullptr) {
        check.error = path + ": " + SystemText(code);
        check.failure =
            HasPeHeader(wide) ? OpenFailure::kLoaderError : OpenFailure::kNotSharedObject;
        return check;
    }
    for (size_t i = 0; i < SLUICE_ENTRY_COUNT; ++i) {
        if (GetProcAddress(module, kEntryNames[i]) != nullptr) {
            check.entries[i].state = EntryState::kPresent;
        }
    }
    // The manager calls it at every start, so a crash or a hang in it is one of the plugin's.
    if (const FARPROC found = GetProcAddress(module, SLUICE_DESCRIBE_ENTRY)) {
        const auto describe =
            reinterpret_cast<SluicePluginDescribeFn>(reinterpret_cast<void*>(found));
        if (steps != nullptr) {
            steps->Entering(SLUICE_DESCRIBE_ENTRY);
        }
        check.description = ReadDescription(describe());
    }
    if (steps != nullptr) {
        RunStartAndStop(
            [module](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(module, name));
            },
            &check, steps, streamUrl);
        steps->Entering("closing");
    }
    FreeLibrary(module);
    return check;
}

}  // namespace sluice::probe
