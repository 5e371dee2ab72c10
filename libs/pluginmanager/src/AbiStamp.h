// AbiStamp.h - the plugin ABI a library says it was built for (sluice/SluiceDescribe.h), read
// before the manager reports the library: a plugin built for another major version is never
// reported, so nothing of it is ever started.
#ifndef PLUGINMANAGER_ABISTAMP_H
#define PLUGINMANAGER_ABISTAMP_H

#include <cstdint>
#include <string>

#include "DynamicLibrary.h"

namespace pluginmanager {

enum class StampVerdict {
    kNone,        // no SluicePlugin_Describe, or it gives null: loaded as ever
    kMalformed,   // a description too small to hold the stamp: loaded as one without it
    kSame,        // this manager's major version, this or an older minor one: loaded
    kNewerMinor,  // this major version, a newer minor one: loaded, what it adds goes unused
    kOtherMajor,  // another major version: skipped
};

struct AbiStamp {
    StampVerdict verdict = StampVerdict::kNone;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t size = 0;  // the description's size field, for kMalformed
};

// Calls the library's own SluicePlugin_Describe, if it has one, and judges its stamp against
// the SLUICE_PLUGIN_ABI_* this manager is built with.
AbiStamp ReadAbiStamp(const DynamicLibrary& library);

// "1.0"
std::string AbiText(uint32_t major, uint32_t minor);

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_ABISTAMP_H
