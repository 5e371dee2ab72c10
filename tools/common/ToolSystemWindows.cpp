// ToolSystemWindows.cpp - the tools' system calls on Windows.
#include "ToolSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdlib.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <random>
#include <vector>

#include "WindowsText.h"

namespace sluice::tools {

// The C runtime's argv went through the ANSI code page; the UTF-16 command line, parsed by the
// same rules, did not. argv stays the answer only when the system cannot parse it.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) {
            LocalFree(wide);
        }
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide[i], wcslen(wide[i])));
    }
    LocalFree(wide);
    return arguments;
}

// GetModuleFileNameW cuts a long name without saying so but by filling the buffer: grow it.
std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < buffer.size()) {
            return Narrow(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

// _wgetenv reads the runtime's UTF-16 copy, which _wputenv_s keeps with the process's.
std::optional<std::string> GetEnv(const char* name) {
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return Narrow(value, wcslen(value));
}

// CREATE_NEW makes the file only where none is yet: a name taken meanwhile is tried again.
std::string MakeTempFile(const std::string& folder, const std::string& prefix, std::string* error) {
    std::random_device random;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string path = folder + "\\" + prefix + suffix;
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        code = GetLastError();
    }
    *error = SystemText(code);
    return std::string();
}

// _wputenv_s changes the C runtime's copy and the process environment together.
void SetEnv(const char* name, const std::string& value, bool overwrite) {
    const std::wstring wideName = Wide(name);
    if (!overwrite && _wgetenv(wideName.c_str()) != nullptr) {
        return;
    }
    _wputenv_s(wideName.c_str(), Wide(value).c_str());
}

void UnsetEnv(const char* name) {
    _wputenv_s(Wide(name).c_str(), L"");
}

// FILE_FLAG_BACKUP_SEMANTICS opens a folder; no access right is asked for, and sharing
// everything lets others rename or remove it meanwhile, as on POSIX.
bool HoldCurrentFolder(FolderHandle* folder, std::string* error) {
    HANDLE handle = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = SystemText(GetLastError());
        return false;
    }
    *folder = reinterpret_cast<FolderHandle>(handle);
    return true;
}

bool ChangeFolder(const std::string& path, std::string* error) {
    if (!SetCurrentDirectoryW(Wide(path).c_str())) {
        *error = SystemText(GetLastError());
        return false;
    }
    return true;
}

// The folder's name now, read back from its handle.
bool ReturnToFolder(FolderHandle folder, std::string* error) {
    wchar_t path[32768];
    const DWORD length = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(folder), path, 32768,
                                                   FILE_NAME_NORMALIZED);
    if (length == 0 || length >= 32768 || !SetCurrentDirectoryW(path)) {
        *error = SystemText(GetLastError());
        return false;
    }
    return true;
}

void ReleaseFolder(FolderHandle folder) {
    CloseHandle(reinterpret_cast<HANDLE>(folder));
}

}  // namespace sluice::tools
