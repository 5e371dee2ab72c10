// RequiredEntries.cpp - the required entry points of a Sluice plugin, looked up by name.
#include "RequiredEntries.h"

#include "sluice/SluicePlugin.h"

namespace pluginmanager {

std::string MissingRequiredEntries(const DynamicLibrary& library, size_t* missing,
                                   size_t* required) {
    static const char* const kNames[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};
    std::string names;
    *missing = 0;
    *required = SLUICE_REQUIRED_ENTRY_COUNT;
    for (size_t i = 0; i < SLUICE_REQUIRED_ENTRY_COUNT; ++i) {
        if (library.FindOwnSymbol(kNames[i]) == nullptr) {
            names += (names.empty() ? "" : ", ") + std::string(kNames[i]);
            ++*missing;
        }
    }
    return names;
}

}  // namespace pluginmanager
