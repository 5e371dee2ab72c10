// WindowsText.cpp - MultiByteToWideChar, WideCharToMultiByte and FormatMessageW.
#include "WindowsText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sluice::tools {

// Converts text between UTF-8 and UTF-16 and fetches the system's message for an error code, which
// SystemText passes through Narrow. Each conversion calls the API twice, first without a buffer to
// learn the length, then to fill a string of that size. Empty text returns early because the API
// treats a length of 0 as an error.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    // A failed measuring call returns 0, which ends in an empty string.
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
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

std::string SystemText(unsigned long code) {
    wchar_t buffer[512] = {};
    // Without IGNORE_INSERTS a message containing %1 would look for arguments, and none are
    // passed.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    // If the call fails, the zeroed buffer reads as empty text and the "error N" branch below
    // answers.
    std::wstring text(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    return Narrow(text.data(), text.size());
}

}  // namespace sluice::tools
