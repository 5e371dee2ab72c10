// PluginCheck.cpp - what a plugin check means the same way on every system.
#include "PluginCheck.h"

namespace sluice::probe {

const char* const kEntryNames[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};

bool LibraryWouldStart(const PluginCheck& check) {
    const Description& d = check.description;
    if (check.failure != OpenFailure::kNone ||
        (d.stamped && d.abiMajor != SLUICE_PLUGIN_ABI_MAJOR)) {
        return false;
    }
    for (size_t i = 0; i < SLUICE_REQUIRED_ENTRY_COUNT; ++i) {
        if (check.entries[i].state != EntryState::kPresent) {
            return false;
        }
    }
    return true;
}

}  // namespace sluice::probe
