// FileSystem.h - the file checks and path rules of the manager: reading the config file,
// checking a library's file, and turning names from the config into loadable paths.
#ifndef PLUGINMANAGER_FILESYSTEM_H
#define PLUGINMANAGER_FILESYSTEM_H

#include <sys/types.h>

#include <string>

namespace pluginmanager {

// Reads the whole regular file at `path` into *text. On failure returns false and sets *error
// to "<path>: <reason>". Never blocks on a FIFO or device.
bool ReadRegularFile(const std::string& path, std::string* text, mode_t* mode, std::string* error);

// True when `path` names a regular file (after symlinks); else *error is "<path>: <reason>".
bool StatRegularFile(const std::string& path, mode_t* mode, std::string* error);

// Group or others may change the file, and so the code this process runs.
bool IsWritableByOthers(mode_t mode);

// The config name as POSIX reads it: '\' is a separator, as on the system the name is from.
std::string PosixConfigPath(const char* configFile);

// `libraryPath` made loadable by path: relative ones are taken from the config file's folder,
// and the result always holds a '/', so the loader never searches its own path for it.
std::string ResolveLibraryPath(const std::string& configPath, const std::string& libraryPath);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_FILESYSTEM_H
