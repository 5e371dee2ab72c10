// AbiStamp.cpp - the stamp's three fields, which never move, whatever the description's size.
#include "AbiStamp.h"

#include "sluice/SluiceDescribe.h"

namespace pluginmanager {

// Judges a library's description in steps, from its presence to its size to its versions, and
// returns at the first step that fails, so major and minor hold the library's own values only for
// the last three verdicts.
AbiStamp ReadAbiStamp(const DynamicLibrary& library) {
    AbiStamp stamp;
    const auto describe =
        reinterpret_cast<SluicePluginDescribeFn>(library.FindOwnSymbol(SLUICE_DESCRIBE_ENTRY));
    const SluicePluginDescription* description = describe != nullptr ? describe() : nullptr;
    if (description == nullptr) {
        return stamp;
    }
    stamp.size = description->size;
    // Must come before the version reads below, which a shorter description may not have room for.
    if (description->size < SLUICE_DESCRIPTION_STAMP_SIZE) {
        stamp.verdict = StampVerdict::kMalformed;
        return stamp;
    }
    stamp.major = description->abiMajor;
    stamp.minor = description->abiMinor;
    // Minors count only between equal majors: against a manager at 1.0, 2.0 gives kOtherMajor and
    // 1.3 gives kNewerMinor.
    if (stamp.major != SLUICE_PLUGIN_ABI_MAJOR) {
        stamp.verdict = StampVerdict::kOtherMajor;
    } else if (stamp.minor > SLUICE_PLUGIN_ABI_MINOR) {
        stamp.verdict = StampVerdict::kNewerMinor;
    } else {
        stamp.verdict = StampVerdict::kSame;
    }
    return stamp;
}

std::string AbiText(uint32_t major, uint32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace pluginmanager
