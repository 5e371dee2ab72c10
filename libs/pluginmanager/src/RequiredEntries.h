// RequiredEntries.h - the one part of Sluice's plugin contract the manager knows: the entry
// points every Sluice plugin must define. A listed library that lacks one opens and is
// reported as usual, and Sluice refuses it; the manager's warning says why, for every client.
#ifndef PLUGINMANAGER_REQUIREDENTRIES_H
#define PLUGINMANAGER_REQUIREDENTRIES_H

#include <string>

#include "DynamicLibrary.h"

namespace pluginmanager {

// The required entry points that `library` does not define itself, as "Sluice_A, Sluice_B";
// empty when it defines them all. *missing is how many there are, *required how many of them
// a plugin must define.
std::string MissingRequiredEntries(const DynamicLibrary& library, size_t* missing,
                                   size_t* required);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_REQUIREDENTRIES_H
