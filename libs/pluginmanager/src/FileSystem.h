// FileSystem.h - the file checks of the manager: reading the config file and checking a
// library's file. The path rules, which touch no file, are in pluginmanager/ConfigPaths.h.
// FileSystemPosix.cpp and FileSystemWindows.cpp implement it; the build compiles the one of its
// system.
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

// "<path>: <reason>", with a very long path cut so that the reason still fits in a record.
std::string FileErrorText(const std::string& path, const std::string& reason);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_FILESYSTEM_H
