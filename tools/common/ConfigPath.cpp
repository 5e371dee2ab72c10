// ConfigPath.cpp - locating and checking the config file.
#include "ConfigPath.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "ToolSystem.h"

namespace sluice::tools {
namespace fs = std::filesystem;

// SLUICE_DEFAULT_CONFIG_FROM_BIN: the config's folder relative to the tools' folder, in the
// build tree and in a movable tree. SLUICE_SYSTEM_CONFIG, in a system install: the file in
// /etc/sluice, for tools that have no config beside them (empty otherwise).
std::string DefaultConfigPath() {
    std::string beside;
    const std::string self = ExecutablePath();
    if (!self.empty()) {
        // The join is folded as text: /opt/x/bin with ../etc would become /opt/x/etc.
        const fs::path folder = fs::u8path(self).parent_path() / SLUICE_DEFAULT_CONFIG_FROM_BIN;
        beside = (folder / kConfigFileName).lexically_normal().u8string();
    }
    constexpr char kSystemConfig[] = SLUICE_SYSTEM_CONFIG;  // "" for a movable tree
    std::error_code error;
    // A config beside the tools wins over the system one. With the error code, exists() does not
    // throw, and a failed check counts as not found.
    if (kSystemConfig[0] != '\0' && (beside.empty() || !fs::exists(fs::u8path(beside), error))) {
        return kSystemConfig;
    }
    return beside.empty() ? kConfigFileName : beside;  // no way to know: the current folder's
}

// Paths are UTF-8 text: std::filesystem takes them through u8path and gives them back with
// u8string, so that Windows, whose narrow calls mean the ANSI code page, sees every character.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::u8path(path), error);
    return error ? path : absolute.lexically_normal().u8string();
}

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::u8path(path).parent_path().u8string();
    return folder.empty() ? "/" : folder;
}

bool ResolveConfigPath(const std::string& given, std::string* path, std::string* error) {
    std::string candidate = AbsolutePath(given);
    std::error_code code;
    if (fs::is_directory(fs::u8path(candidate), code)) {
        candidate = (fs::u8path(candidate) / kConfigFileName).u8string();
    }
    const fs::file_status status = fs::status(fs::u8path(candidate), code);
    if (code) {
        *error = "config " + candidate + ": " + code.message();
        return false;
    }
    if (fs::u8path(candidate).filename() != kConfigFileName) {
        *error = "config " + given + ": the library reads only a file named " + kConfigFileName +
                 "; rename it, or give its folder";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        *error = "config " + candidate + ": not a regular file";
        return false;
    }
    *path = candidate;
    return true;
}

StartFolder::~StartFolder() {
    std::string ignored;
    // Does nothing after a Leave; a failure to go back cannot be reported from here.
    Leave(&ignored);
}

bool StartFolder::Enter(const std::string& configPath, std::string* error) {
    const std::optional<std::string> log = GetEnv("KIVLOG_FILE");
    if (log && !log->empty() && !fs::u8path(*log).is_absolute()) {
        SetEnv("KIVLOG_FILE", AbsolutePath(*log), true);
    }
    std::string reason;
    if (!HoldCurrentFolder(&m_home, &reason)) {
        *error = "cannot hold on to the current folder: " + reason;
        return false;
    }
    const std::string folder = FolderOf(configPath);
    if (!ChangeFolder(folder, &reason)) {
        *error = "cannot change to " + folder + ": " + reason;
        ReleaseFolder(m_home);
        m_home = kNoFolder;
        return false;
    }
    return true;
}

bool StartFolder::Leave(std::string* error) {
    // Without a successful Enter, or on a second call, there is nothing to undo.
    if (m_home == kNoFolder) {
        return true;
    }
    std::string reason;
    const bool back = ReturnToFolder(m_home, &reason);
    if (!back) {
        *error = "cannot change back to the folder the tool was started in: " + reason;
    }
    // Released even when the return failed, so only the first Leave reports that failure.
    ReleaseFolder(m_home);
    m_home = kNoFolder;
    return back;
}

}  // namespace sluice::tools
