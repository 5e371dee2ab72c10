// LibraryFilePosix.cpp - dladdr(3) on one of the library's exports, then the file's real name.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "LibraryFile.h"
#include "sluice/Sluice.h"

namespace sluice::tools {

LibraryFile RunningLibrary() {
    LibraryFile file;
    Dl_info info{};
    // A position-independent executable takes the function's address from the library itself.
    if (dladdr(reinterpret_cast<void*>(&Sluice_Init), &info) == 0 || info.dli_fname == nullptr) {
        return file;
    }
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(info.dli_fname, error);
    file.path = error ? info.dli_fname : real.string();
    const std::string name = std::filesystem::path(file.path).filename().string();
    const size_t so = name.find(".so.");
    if (so != std::string::npos) {
        file.version = name.substr(so + 4);
    }
    return file;
}

}  // namespace sluice::tools
