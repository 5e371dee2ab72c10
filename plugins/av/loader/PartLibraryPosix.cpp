// PartLibraryPosix.cpp - dladdr, realpath, dlopen, dlsym and dlclose.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "PartLibrary.h"

namespace sluice::av {
namespace {

// This library's folder, found while the library is being loaded: the plugin manager opens it
// by a path relative to the current directory of that moment, which the client may change
// before the first av stream. Written once by the constructor below, before any entry runs.
char g_ownFolder[PATH_MAX] = "";

__attribute__((constructor)) void FindOwnFolder() {
    Dl_info info{};
    char path[PATH_MAX];
    if (dladdr(reinterpret_cast<void*>(&FindOwnFolder), &info) == 0 || info.dli_fname == nullptr ||
        realpath(info.dli_fname, path) == nullptr) {
        return;  // then the part is looked for in the current directory
    }
    char* slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        *slash = '\0';
        std::memcpy(g_ownFolder, path, std::strlen(path) + 1);  // both PATH_MAX long
    }
}

}  // namespace

std::string PathBesideThisLibrary(const char* file) {
    return (g_ownFolder[0] != '\0' ? std::string(g_ownFolder) : std::string(".")) + "/" + file;
}

void* OpenPartLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        *error = text != nullptr ? text : "the loader gave no reason";
    }
    return library;
}

void* FindPartSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void ClosePartLibrary(void* library) {
    dlclose(library);
}

}  // namespace sluice::av
