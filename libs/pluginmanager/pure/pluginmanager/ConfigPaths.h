// ConfigPaths.h - the path rules of the config file: how the manager reads the config's own
// name, and where it looks for a library the config names. Pure: no file is touched, so a tool
// can show the very paths the manager opens.
#ifndef PLUGINMANAGER_CONFIGPATHS_H
#define PLUGINMANAGER_CONFIGPATHS_H

#include <string>

namespace pluginmanager {

// The config name as POSIX reads it: '\' is a separator, as on the system the name is from.
std::string PosixConfigPath(const char* configFile);

// `libraryPath` made loadable by path: relative ones are taken from the config file's folder,
// and the result always holds a '/', so the loader never searches its own path for it.
std::string ResolveLibraryPath(const std::string& configPath, const std::string& libraryPath);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_CONFIGPATHS_H
