// HostileLibraryPosix.cpp - the library's exports by name in the global scope.
#include <dlfcn.h>

#include "HostileReentry.h"

namespace hostile {

void* LibraryExportAddress(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}

}  // namespace hostile
