// Processor.h - which processor the calling thread runs on, as the runtime reports it.
#ifndef SLUICE_PLATFORM_PROCESSOR_H
#define SLUICE_PLATFORM_PROCESSOR_H

#include <sched.h>

namespace sluice::platform {

// The number of the processor the caller runs on now, or 0 when the system cannot tell. A hint
// only: the thread may move on at any time. sched_getcpu is a vDSO read on Linux, no system call.
inline unsigned CurrentProcessor() {
    const int cpu = sched_getcpu();
    return cpu > 0 ? static_cast<unsigned>(cpu) : 0u;
}

}  // namespace sluice::platform

#endif  // SLUICE_PLATFORM_PROCESSOR_H
