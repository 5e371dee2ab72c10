// WindowsText.cpp - UTF-8 and UTF-16 both ways, and the system's error texts.
#include "WindowsText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>

namespace pluginmanager {

bool WideFromUtf8(const std::string& text, std::wstring* wide) {
    // MultiByteToWideChar fails on a length of zero, so without this an empty string would be
    // reported as malformed.
    if (text.empty()) {
        wide->clear();
        return true;
    }
    // The API takes its length as an int; a larger size would not survive the cast below, and -1
    // would mean "read up to a terminator".
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    const int size = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS: a malformed name fails here rather than open another file.
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    // The explicit length keeps a terminator out of the count: the two bytes C3 A9 need one wide
    // character.
    std::wstring result(static_cast<size_t>(needed), L'\0');
    // Filled aside, so that a failure leaves *wide as it was.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(),
                            needed) != needed) {
        return false;
    }
    *wide = std::move(result);
    return true;
}

std::string Utf8FromWide(const std::wstring& wide) {
    // Empty and oversized input both give an empty string, which a caller cannot tell apart.
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) {
        return std::string();
    }
    const int size = static_cast<int>(wide.size());
    // CP_UTF8 requires the last two arguments to be null.
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return std::string();
    }
    std::string result(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, result.data(), needed, nullptr, nullptr);
    return result;
}

std::string SystemErrorText(unsigned long code) {
    // With ALLOCATE_BUFFER the call stores a pointer here, hence the cast; LocalFree must release
    // it once the text is copied.
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_IGNORE_INSERTS: some texts hold %1 for a name the caller would pass.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    // Reached when the lookup failed or trimming left nothing: code 99999 without a text gives
    // "error 99999".
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    return Utf8FromWide(text);
}

}  // namespace pluginmanager
