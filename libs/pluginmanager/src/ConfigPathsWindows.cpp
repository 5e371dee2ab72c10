// ConfigPathsWindows.cpp - the config's name and its library paths on Windows, as strings only.
#include "pluginmanager/ConfigPaths.h"

#include <cctype>

namespace pluginmanager {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\x", "C:/x", "\\server\share\x", "\x" and "/x" do not depend on the config's folder.
// "C:x" (relative to drive C's current folder) names a drive too, and is used as written.
bool IsAbsolute(const std::string& path) {
    if (!path.empty() && IsSeparator(path.front())) {
        return true;
    }
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
           path[1] == ':';
}

}  // namespace

// ".\Sluice_Plugin.ini" is a Windows name already.
std::string NativeConfigPath(const char* configFile) {
    return std::string(configFile);
}

std::string ResolveLibraryPath(const std::string& configPath, const std::string& libraryPath) {
    if (IsAbsolute(libraryPath)) {
        return libraryPath;
    }
    const size_t separator = configPath.find_last_of("\\/");
    if (separator == std::string::npos) {
        return ".\\" + libraryPath;
    }
    // Keep the separator itself, so a config in "C:\" gives "C:\lib.dll".
    return configPath.substr(0, separator + 1) + libraryPath;
}

}  // namespace pluginmanager
