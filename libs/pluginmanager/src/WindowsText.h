// WindowsText.h - text at the Windows API's edge: the manager speaks UTF-8, Windows' wide calls
// UTF-16, and the system's error texts come from FormatMessageW. Windows builds only.
#ifndef PLUGINMANAGER_WINDOWSTEXT_H
#define PLUGINMANAGER_WINDOWSTEXT_H

#include <string>

namespace pluginmanager {

// `text` (UTF-8) as UTF-16 in *wide; false, with *wide untouched, when it is not valid UTF-8.
bool WideFromUtf8(const std::string& text, std::wstring* wide);

// `wide` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& wide);

// The system's text for the error `code` (from GetLastError), without its line end, e.g. "The
// specified module could not be found."; "error <code>" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_WINDOWSTEXT_H
