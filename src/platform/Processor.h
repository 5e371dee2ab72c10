// Processor.h - which processor the calling thread runs on, and how many there are, as the
// system reports them.
// ProcessorPosix.cpp and ProcessorWindows.cpp answer; the build compiles the one of its system.
#ifndef SLUICE_PLATFORM_PROCESSOR_H
#define SLUICE_PLATFORM_PROCESSOR_H

namespace sluice::platform {

// The number of the processor the caller runs on now, or 0 when the system cannot tell. A hint
// only: the thread may move on at any time. Cheap enough for every lookup: no system call.
unsigned CurrentProcessor();

// How many processors the numbers of CurrentProcessor range over, at least 1. Asked once, when
// the registry's lock is made.
unsigned ProcessorCount();

}  // namespace sluice::platform

#endif  // SLUICE_PLATFORM_PROCESSOR_H
