// ProcessorWindows.cpp - the caller's processor from GetCurrentProcessorNumber, the count from
// GetSystemInfo.
#include "platform/Processor.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sluice::platform {

// A read of the processor's own register block, no system call. The number is within the
// caller's processor group of at most 64: enough to spread readers over the stripes.
unsigned CurrentProcessor() {
    return static_cast<unsigned>(GetCurrentProcessorNumber());
}

// The processors of the caller's group, which is what GetCurrentProcessorNumber numbers.
unsigned ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

}  // namespace sluice::platform
