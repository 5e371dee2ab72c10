// ProcessorPosix.cpp - the caller's processor from sched_getcpu, the count from sysconf.
#include "platform/Processor.h"

#include <sched.h>
#include <unistd.h>

namespace sluice::platform {

// sched_getcpu is a vDSO read on Linux, no system call; -1 when the system cannot tell.
unsigned CurrentProcessor() {
    const int cpu = sched_getcpu();
    return cpu > 0 ? static_cast<unsigned>(cpu) : 0u;
}

// Configured, not online: a processor brought online later still has its number below this.
unsigned ProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

}  // namespace sluice::platform
