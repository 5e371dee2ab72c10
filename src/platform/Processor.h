// Processor.h - which processor the calling thread runs on, as the system reports it.
// ProcessorPosix.cpp and ProcessorWindows.cpp answer; the build compiles the one of its system.
#ifndef SLUICE_PLATFORM_PROCESSOR_H
#define SLUICE_PLATFORM_PROCESSOR_H

namespace sluice::platform {

// The number of the processor the caller runs on now, or 0 when the system cannot tell. A hint
// only: the thread may move on at any time. Cheap enough for every lookup: no system call.
unsigned CurrentProcessor();

}  // namespace sluice::platform

#endif  // SLUICE_PLATFORM_PROCESSOR_H
