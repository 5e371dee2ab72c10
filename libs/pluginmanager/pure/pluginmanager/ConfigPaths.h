// ConfigPaths.h - the path rules of the config file: how the manager reads the config's own
// name, and where it looks for a library the config names. Pure: no file is touched, so a tool
// can show the very paths the manager opens. ConfigPathsPosix.cpp and ConfigPathsWindows.cpp
// hold the rules of each system; the build compiles the one of its system.
#ifndef PLUGINMANAGER_CONFIGPATHS_H
#define PLUGINMANAGER_CONFIGPATHS_H

#include <string>

namespace pluginmanager {

// The config name as this system reads it. POSIX reads '\' as a separator, as on the system
// the name ".\Sluice_Plugin.ini" is from; on Windows the name is native and stays as it is.
std::string NativeConfigPath(const char* configFile);

// `libraryPath` made loadable by path: relative ones are taken from the config file's folder,
// and the result always holds a separator, so the loader never searches its own path for it.
// Absolute: from '/' on POSIX; on Windows from a drive ("C:"), '\' or '/' (UNC paths too).
std::string ResolveLibraryPath(const std::string& configPath, const std::string& libraryPath);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_CONFIGPATHS_H
