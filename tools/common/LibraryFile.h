// LibraryFile.h - which libsluice a tool runs with, for --version: the library exports no
// version function, but its file name carries the version (libsluice.so.0.1.0).
#ifndef SLUICE_TOOLS_LIBRARYFILE_H
#define SLUICE_TOOLS_LIBRARYFILE_H

#include <string>

namespace sluice::tools {

struct LibraryFile {
    std::string path;     // the loaded file, links resolved; empty when unknown
    std::string version;  // from the file name: "0.1.0"; empty when it has none
};

// The file the loader mapped Sluice_Init from.
LibraryFile RunningLibrary();

// "libsluice 0.1.0 (/usr/lib/x86_64-linux-gnu/libsluice.so.0.1.0)", or what of it is known.
std::string RunningLibraryText();

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_LIBRARYFILE_H
