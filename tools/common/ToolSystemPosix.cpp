// ToolSystemPosix.cpp - the tools' system calls on POSIX (Linux for ExecutablePath).
#include "ToolSystem.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>

namespace sluice::tools {

std::string ExecutablePath() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(self, static_cast<size_t>(length));
}

void SetEnv(const char* name, const std::string& value, bool overwrite) {
    setenv(name, value.c_str(), overwrite ? 1 : 0);
}

void UnsetEnv(const char* name) {
    unsetenv(name);
}

}  // namespace sluice::tools
