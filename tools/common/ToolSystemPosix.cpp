// ToolSystemPosix.cpp - the tools' system calls on POSIX (Linux for ExecutablePath).
#include "ToolSystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace sluice::tools {

// The system hands the bytes over as they were given: UTF-8 where the user's locale is.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // Both pointers bound the copy, so argc decides the count and args[0] comes along.
    return std::vector<std::string>(argv, argv + argc);
}

std::string ExecutablePath() {
    char self[PATH_MAX];
    // readlink adds no NUL, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return std::string();
    }
    return std::string(self, static_cast<size_t>(length));
}

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    // The value is copied, since a later setenv may change what getenv pointed to. A variable set
    // to nothing gives "", not nullopt.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::string MakeTempFile(const std::string& folder, const std::string& prefix, std::string* error) {
    // mkstemp needs the six X at the end and overwrites them in place, so afterwards `path` holds
    // the name really made.
    std::string path = folder + "/" + prefix + "XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return std::string();
    }
    // Only the name is handed on; the empty file stays, and removing it is left to the caller.
    close(fd);
    return path;
}

void SetEnv(const char* name, const std::string& value, bool overwrite) {
    setenv(name, value.c_str(), overwrite ? 1 : 0);
}

void UnsetEnv(const char* name) {
    unsetenv(name);
}

// O_PATH: the way back needs no right to read the folder.
bool HoldCurrentFolder(FolderHandle* folder, std::string* error) {
    const int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    *folder = fd;
    return true;
}

bool ChangeFolder(const std::string& path, std::string* error) {
    // The current folder belongs to the whole process, so relative paths in every thread resolve
    // from the new one.
    if (chdir(path.c_str()) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool ReturnToFolder(FolderHandle folder, std::string* error) {
    // kNoFolder is no valid descriptor: fchdir then fails and the caller gets false with the
    // reason.
    if (fchdir(static_cast<int>(folder)) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

void ReleaseFolder(FolderHandle folder) {
    close(static_cast<int>(folder));
}

}  // namespace sluice::tools
