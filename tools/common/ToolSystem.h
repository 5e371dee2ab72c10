// ToolSystem.h - what the tools ask of the system, once per system: ToolSystemPosix.cpp and
// ToolSystemWindows.cpp, of which the build compiles the one of its system. Text is UTF-8.
#ifndef SLUICE_TOOLS_COMMON_TOOLSYSTEM_H
#define SLUICE_TOOLS_COMMON_TOOLSYSTEM_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sluice::tools {

// The program's arguments, args[0] included, in UTF-8: on Windows read again from the UTF-16
// command line, since argv holds them in the ANSI code page, which lacks most characters.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The running program's own file, or "" when the system cannot tell.
std::string ExecutablePath();

// An environment variable's value in UTF-8; nullopt when it is not set.
std::optional<std::string> GetEnv(const char* name);

// A new empty file of a unique name in `folder`, its name starting with `prefix`: its path, or
// "" with *error (the system's words) when none can be made.
std::string MakeTempFile(const std::string& folder, const std::string& prefix, std::string* error);

// Sets an environment variable for this process and the libraries in it (getenv and, on
// Windows, GetEnvironmentVariableW see it); with `overwrite` false an existing value stays.
void SetEnv(const char* name, const std::string& value, bool overwrite);
void UnsetEnv(const char* name);

// A folder held open, to come back to even when its name changes meanwhile: an O_PATH file
// descriptor on POSIX, a handle on Windows. kNoFolder holds none.
using FolderHandle = intptr_t;
constexpr FolderHandle kNoFolder = -1;

// Holds the current folder; false with *error (the system's words) when it cannot.
bool HoldCurrentFolder(FolderHandle* folder, std::string* error);
// Makes `path` (UTF-8) the current folder, or `folder` the current folder again.
bool ChangeFolder(const std::string& path, std::string* error);
bool ReturnToFolder(FolderHandle folder, std::string* error);
void ReleaseFolder(FolderHandle folder);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_COMMON_TOOLSYSTEM_H
