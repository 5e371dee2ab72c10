// ProcessorPosix.cpp - the caller's processor from sched_getcpu.
#include "platform/Processor.h"

#include <sched.h>

namespace sluice::platform {

// sched_getcpu is a vDSO read on Linux, no system call; -1 when the system cannot tell.
unsigned CurrentProcessor() {
    const int cpu = sched_getcpu();
    return cpu > 0 ? static_cast<unsigned>(cpu) : 0u;
}

}  // namespace sluice::platform
