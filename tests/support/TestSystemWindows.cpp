// TestSystemWindows.cpp - the tests' system calls on Windows.
#include "TestSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdlib.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <filesystem>
#include <random>
#include <utility>

#include <stdexcept>
#include "TempFolder.h"

namespace sluice::test {
namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
    return text;
}

std::string LastErrorText() {
    const DWORD code = GetLastError();
    return SystemErrorText(code) + " (error " + std::to_string(code) + ")";
}

// `path` in full, with '\' for '/', as the loader wants it and keeps it.
std::wstring FullPath(const std::string& path) {
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(Wide(path).c_str(), MAX_PATH * 4, full, nullptr);
    if (length == 0 || length >= MAX_PATH * 4) {
        return Wide(path);
    }
    return std::wstring(full, length);
}

// The loaded module of `path`, compared by full name as the loader keeps it.
HMODULE LoadedModule(const std::string& path) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, FullPath(path).c_str(),
                            &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace

// _wputenv_s changes the C runtime's copy and the system's, so that getenv and
// GetEnvironmentVariableW agree; a value of any characters goes through UTF-16.
void SetEnv(const std::string& name, const std::string& value) {
    _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnv(const std::string& name) {
    _wputenv_s(Wide(name).c_str(), L"");
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix) {
    std::random_device random;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = parent + "\\" + prefix + "-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        // Fails when the name exists: no other process ends up with the same folder.
        if (CreateDirectoryW(Wide(name).c_str(), nullptr)) {
            return name;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    throw std::runtime_error("cannot make a folder like " + parent + "\\" + prefix +
                             "-XXXXXX: " + LastErrorText());
}

void* OpenLibrary(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryExW(FullPath(path).c_str(), nullptr, 0);
    if (module == nullptr) {
        *error = path + ": " + LastErrorText();
    }
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool CloseLibrary(void* library) {
    return FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

bool IsLibraryLoaded(const std::string& path) {
    return LoadedModule(path) != nullptr;
}

void* FindInLoadedLibrary(const std::string& path, const char* name) {
    HMODULE module = LoadedModule(path);
    return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

// Appends after it start at 0 again: a handle with FILE_APPEND_DATA writes at the end, whatever
// it is now.
void DiscardFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::resize_file(std::filesystem::u8path(path), 0, ignored);
}

// As the plugin manager words it: the system's text without its line end.
std::string SystemErrorText(unsigned long code) {
    wchar_t buffer[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    std::string text = Narrow(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The C runtime's stderr is left alone: the log library writes to the handle itself.
StderrCapture::StderrCapture(std::string path) : m_path(std::move(path)) {
    HANDLE file = CreateFileW(FullPath(m_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_saved = reinterpret_cast<intptr_t>(GetStdHandle(STD_ERROR_HANDLE));
    SetStdHandle(STD_ERROR_HANDLE, file);
}

void StderrCapture::Restore() {
    if (!m_restored) {
        HANDLE file = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(m_saved));
        if (file != nullptr && file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        m_restored = true;
    }
}

std::string StderrCapture::Text() const {
    return ReadFile(std::filesystem::u8path(m_path));
}

std::string SystemLibraryPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), path, MAX_PATH * 4);
    return length > 0 && length < MAX_PATH * 4 ? Narrow(std::wstring(path, length)) : std::string();
}

size_t ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const DWORD self = GetCurrentProcessId();
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace sluice::test
