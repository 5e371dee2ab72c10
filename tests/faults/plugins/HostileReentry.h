// HostileReentry.h - how the hostile plugin reaches the library's own exports. Kept apart from
// the entry points: a file cannot declare both Sluice.h's functions and the plugin's entries of
// the same names.
#ifndef SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H
#define SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H

#include <string>

namespace hostile {

// Opens, drives and closes one stream of `protocol` through the library; says what happened:
// "stream <StartStream result>", "null", or "no library".
std::string TryStream(const char* protocol);

}  // namespace hostile

#endif  // SLUICE_TESTS_FAULTS_HOSTILEREENTRY_H
