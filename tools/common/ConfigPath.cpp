// ConfigPath.cpp - locating and checking the config file.
#include "ConfigPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "ToolSystem.h"

namespace sluice::tools {
namespace fs = std::filesystem;

std::string DefaultConfigPath() {
    // SLUICE_DEFAULT_CONFIG_FROM_BIN: the config's folder relative to the tools' folder.
    const std::string self = ExecutablePath();
    if (self.empty()) {
        return kConfigFileName;  // no way to know: the current folder's
    }
    const fs::path folder = fs::u8path(self).parent_path() / SLUICE_DEFAULT_CONFIG_FROM_BIN;
    return (folder / kConfigFileName).lexically_normal().u8string();
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? "/" : folder;
}

bool ResolveConfigPath(const std::string& given, std::string* path, std::string* error) {
    std::string candidate = AbsolutePath(given);
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        candidate = (fs::path(candidate) / kConfigFileName).string();
    }
    if (stat(candidate.c_str(), &info) != 0) {
        *error = "config " + candidate + ": " + std::strerror(errno);
        return false;
    }
    if (fs::path(candidate).filename() != kConfigFileName) {
        *error = "config " + given + ": the library reads only a file named " + kConfigFileName +
                 "; rename it, or give its folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "config " + candidate + ": not a regular file";
        return false;
    }
    *path = candidate;
    return true;
}

}  // namespace sluice::tools
