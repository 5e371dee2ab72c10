// PartLibrary.h - the library of the av plugin's FFmpeg part, opened beside the plugin's own
// file: one file per system (PartLibraryPosix.cpp).
#ifndef SLUICE_AV_PARTLIBRARY_H
#define SLUICE_AV_PARTLIBRARY_H

#include <string>

namespace sluice::av {

// The path of `file` in the folder that holds this library (taken when this library was
// loaded, so that a later change of the current directory does not move it).
std::string PathBesideThisLibrary(const char* file);

// Opens the library at `path` with its symbols kept to itself; null with the system's words
// in *error when it does not open.
void* OpenPartLibrary(const std::string& path, std::string* error);

// The address of `name` in the library itself, or null.
void* FindPartSymbol(void* library, const char* name);

void ClosePartLibrary(void* library);

}  // namespace sluice::av

#endif  // SLUICE_AV_PARTLIBRARY_H
