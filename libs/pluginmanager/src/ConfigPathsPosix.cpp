// ConfigPathsPosix.cpp - the config's name and its library paths on POSIX, as strings only.
#include "pluginmanager/ConfigPaths.h"

#include <algorithm>

namespace pluginmanager {

std::string NativeConfigPath(const char* configFile) {
    std::string path(configFile);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string ResolveLibraryPath(const std::string& configPath, const std::string& libraryPath) {
    if (!libraryPath.empty() && libraryPath.front() == '/') {
        return libraryPath;
    }
    const size_t slash = configPath.rfind('/');
    if (slash == std::string::npos) {
        return "./" + libraryPath;
    }
    // Keep the slash itself, so a config in "/" gives "/lib.so", not "lib.so".
    return configPath.substr(0, slash + 1) + libraryPath;
}

}  // namespace pluginmanager
