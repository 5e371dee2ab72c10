// ConfigPath.h - which config file a tool uses, and how the library gets to read it.
//
// The library reads ".\Sluice_Plugin.ini" in the current directory, so a config file must have
// that name, and a tool changes to its folder for the library's start, and only for that: every
// relative path the user gives (file: URLs, -o, KIVLOG_FILE) means the folder the tool was
// started in.
#ifndef SLUICE_TOOLS_CONFIGPATH_H
#define SLUICE_TOOLS_CONFIGPATH_H

#include <string>

#include "ToolSystem.h"

namespace sluice::tools {

// The file name the library reads.
inline constexpr char kConfigFileName[] = "Sluice_Plugin.ini";

// The config shipped with the tools: found from the running executable, the same way in the
// build tree and in a movable installed tree; in a system install, /etc/sluice/Sluice_Plugin.ini.
std::string DefaultConfigPath();

// Turns the --config argument (a file, or a folder holding Sluice_Plugin.ini) into an absolute
// path of an existing file named Sluice_Plugin.ini. False, with *error saying why, otherwise.
bool ResolveConfigPath(const std::string& given, std::string* path, std::string* error);

// The folder of an absolute file path.
std::string FolderOf(const std::string& path);

// `path` made absolute against the current directory, unchanged when it is already.
std::string AbsolutePath(const std::string& path);

// The current folder changed to the config's for the library's start, and back after it:
//     StartFolder folder;
//     if (!folder.Enter(configPath, &error)) ...       // the start must not run
//     const int32_t started = Sluice_Init();
//     if (!folder.Leave(&error)) ...                   // started, but relative paths are off
// Enter makes a relative KIVLOG_FILE absolute first: the log library may open it during the
// start. The destructor goes back if Leave was not called.
class StartFolder {
public:
    StartFolder() = default;
    ~StartFolder();
    StartFolder(const StartFolder&) = delete;
    StartFolder& operator=(const StartFolder&) = delete;

    // False, with *error, when the folder of `configPath` cannot be entered.
    bool Enter(const std::string& configPath, std::string* error);
    // False, with *error, when the folder the tool was in cannot be entered again.
    bool Leave(std::string* error);

private:
    // The folder to go back to, held open: its name may change meanwhile (ToolSystem.h).
    FolderHandle m_home = kNoFolder;
};

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_CONFIGPATH_H
