// ToolSystemWindows.cpp - the tools' system calls on Windows.
#include "ToolSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdlib.h>
#include <windows.h>

#include <vector>

namespace sluice::tools {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string SystemText(DWORD code) {
    wchar_t buffer[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    std::wstring text(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    const int size = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::string Narrow(const wchar_t* wide, size_t length) {
    if (length == 0) {
        return std::string();
    }
    const int size = static_cast<int>(length);
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, size, text.data(), needed, nullptr, nullptr);
    return text;
}

}  // namespace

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
