// ToolSystem.h - what the tools ask of the system, once per system: ToolSystemPosix.cpp and
// ToolSystemWindows.cpp, of which the build compiles the one of its system. Text is UTF-8.
#ifndef SLUICE_TOOLS_COMMON_TOOLSYSTEM_H
#define SLUICE_TOOLS_COMMON_TOOLSYSTEM_H

#include <string>

namespace sluice::tools {

// The running program's own file, or "" when the system cannot tell.
std::string ExecutablePath();

// Sets an environment variable for this process and the libraries in it (getenv and, on
// Windows, GetEnvironmentVariableW see it); with `overwrite` false an existing value stays.
void SetEnv(const char* name, const std::string& value, bool overwrite);
void UnsetEnv(const char* name);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_COMMON_TOOLSYSTEM_H
