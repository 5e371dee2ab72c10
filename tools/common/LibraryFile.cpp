// LibraryFile.cpp - the library's file as --version shows it. Which file it is, the system
// tells: LibraryFilePosix.cpp, LibraryFileWindows.cpp.
#include "LibraryFile.h"

namespace sluice::tools {

std::string RunningLibraryText() {
    const LibraryFile file = RunningLibrary();
    if (file.path.empty()) {
        return "libsluice (its file is not known)";
    }
    return "libsluice " + (file.version.empty() ? std::string("of no version") : file.version) +
           " (" + file.path + ")";
}

}  // namespace sluice::tools
