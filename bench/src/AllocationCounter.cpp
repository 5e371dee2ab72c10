// AllocationCounter.cpp - malloc and friends, replaced in the executable so that they count.
//
// Symbols defined by the executable win the dynamic symbol lookup, so libsluice.so, the plugin
// manager and libstdc++ all come here. Each call forwards to glibc's own allocator; the count is
// a thread-local integer, so counting adds no shared write that threads would contend on.
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SLUICE_BENCH_COUNT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SLUICE_BENCH_COUNT 0
#endif
#endif
#ifndef SLUICE_BENCH_COUNT
#define SLUICE_BENCH_COUNT 1
#endif

namespace sluice_bench {
namespace {
// Constant-initialised, so reading it needs no guard and no allocation.
thread_local uint64_t g_threadAllocations = 0;
}  // namespace

bool CountingAllocations() {
    return SLUICE_BENCH_COUNT != 0;
}

uint64_t AllocationsOfThisThread() {
    return g_threadAllocations;
}

}  // namespace sluice_bench

#if SLUICE_BENCH_COUNT
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    ++sluice_bench::g_threadAllocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    ++sluice_bench::g_threadAllocations;
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    ++sluice_bench::g_threadAllocations;
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    ++sluice_bench::g_threadAllocations;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    ++sluice_bench::g_threadAllocations;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    ++sluice_bench::g_threadAllocations;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

void free(void* p) {
    __libc_free(p);
}
}
#endif
