// AllocationInjector.h - fails the n-th allocation of the calling thread while armed.
//
// The test binary replaces the global operator new and delete (every form), so libsluice.so's
// std::string, std::map and new(std::nothrow) allocations all pass through here. Only the thread
// that armed the injector is counted, so helper threads and the test framework never see a
// failure. Allocations made while armed are remembered until they are freed: a case that ends
// with any of them still live has leaked, whether or not LeakSanitizer is linked in.
#ifndef SLUICE_TESTS_FAULTS_ALLOCATIONINJECTOR_H
#define SLUICE_TESTS_FAULTS_ALLOCATIONINJECTOR_H

#include <cstddef>

namespace faults {

// Starts counting this thread's allocations; the `failAt`-th one (from 1) fails, the others go
// through. failAt 0 fails none.
void Arm(size_t failAt);

// Stops counting and gives the number of allocations seen since Arm, the failed one included.
size_t Disarm();

// Whether the armed run reached its failure point.
bool Failed();

// Allocations made while armed (in any earlier run) that are not freed yet.
size_t LiveArmedAllocations();

// Forgets the allocations remembered so far (after a case has reported them as leaked).
void ForgetArmedAllocations();

}  // namespace faults

#endif  // SLUICE_TESTS_FAULTS_ALLOCATIONINJECTOR_H
