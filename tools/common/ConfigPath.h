// ConfigPath.h - which config file a tool uses, and how the library gets to read it.
//
// The library reads ".\Sluice_Plugin.ini" in the current directory, so a config file must have
// that name, and a tool changes to its folder before it starts the library.
#ifndef SLUICE_TOOLS_CONFIGPATH_H
#define SLUICE_TOOLS_CONFIGPATH_H

#include <string>

namespace sluice::tools {

// The file name the library reads.
inline constexpr char kConfigFileName[] = "Sluice_Plugin.ini";

// The config shipped with the tools: found from the running executable, the same way in the
// build tree and in an installed tree.
std::string DefaultConfigPath();

// Turns the --config argument (a file, or a folder holding Sluice_Plugin.ini) into an absolute
// path of an existing file named Sluice_Plugin.ini. False, with *error saying why, otherwise.
bool ResolveConfigPath(const std::string& given, std::string* path, std::string* error);

// The folder of an absolute file path.
std::string FolderOf(const std::string& path);

// `path` made absolute against the current directory, unchanged when it is already.
std::string AbsolutePath(const std::string& path);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_CONFIGPATH_H
