// WindowsText.h - the tools' text at the Windows API: UTF-8 inside, UTF-16 at the system, and
// the system's words for an error code. Windows only.
#ifndef SLUICE_TOOLS_WINDOWSTEXT_H
#define SLUICE_TOOLS_WINDOWSTEXT_H

#include <cstddef>
#include <string>

namespace sluice::tools {

std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* wide, size_t length);

// FormatMessageW's text for `code` (a GetLastError value), in UTF-8 without its line end;
// "error N" when the system has none.
std::string SystemText(unsigned long code);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_WINDOWSTEXT_H
