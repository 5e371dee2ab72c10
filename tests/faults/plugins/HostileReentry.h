// HostileReentry.h - how the hostile plugin reaches the library's own exports. Kept apart from
// the entry points: a file cannot declare both Sluice.h's functions and the plugin's entries of
// the same names.
#ifndef SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H
#define SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H

#include <string>

namespace hostile {

// The address of the library's export `name` as any code in the process finds it, or null
// (HostileLibraryPosix.cpp, HostileLibraryWindows.cpp). A plugin cannot call the exports by
// name: its own entry points of the same names win.
void* LibraryExportAddress(const char* name);

// Opens, drives and closes one stream of `protocol` through the library; says what happened:
// "stream <StartStream result>", "null", or "no library".
std::string TryStream(const char* protocol);

}  // namespace hostile

#endif  // SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H
