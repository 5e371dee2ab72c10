// AllocationCounter.h - heap allocations made by the calling thread, for the table.
//
// The benchmark binary replaces malloc and its relatives (operator new in libstdc++ goes through
// malloc, and so does everything libsluice.so allocates), counting each call per thread. Under a
// sanitizer, which brings its own malloc, nothing is replaced and the count is not available.
#ifndef SLUICE_BENCH_ALLOCATIONCOUNTER_H
#define SLUICE_BENCH_ALLOCATIONCOUNTER_H

#include <cstdint>

namespace sluice_bench {

// Whether allocations are counted in this build.
bool CountingAllocations();

// Allocations (malloc, calloc, realloc, aligned forms) made by this thread so far.
uint64_t AllocationsOfThisThread();

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_ALLOCATIONCOUNTER_H
