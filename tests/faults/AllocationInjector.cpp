// AllocationInjector.cpp - the replaced global operator new and delete.
//
// Everything ends in malloc and free, so AddressSanitizer (which intercepts those) still sees
// every block and LeakSanitizer still reports what is never freed.
#include "AllocationInjector.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace faults {
namespace {

struct ThreadState {
    bool armed = false;
    bool failed = false;
    size_t failAt = 0;
    size_t seen = 0;
};
thread_local ThreadState g_state;

// Blocks allocated while armed. Small and fixed: an armed run covers one library call, which
// allocates a handful of blocks. Guarded by g_tableLock (a spin lock: this code must not
// allocate, and frees may come from any thread).
constexpr size_t kTableSize = 256;
void* g_table[kTableSize];
std::atomic<size_t> g_tableCount{0};
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;

void LockTable() {
    while (g_tableLock.test_and_set(std::memory_order_acquire)) {
    }
}
void UnlockTable() {
    g_tableLock.clear(std::memory_order_release);
}

void Remember(void* block) {
    LockTable();
    for (void*& slot : g_table) {
        if (slot == nullptr) {
            slot = block;
            g_tableCount.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    UnlockTable();
}

void Forget(void* block) {
    if (g_tableCount.load(std::memory_order_relaxed) == 0) {
        return;  // the common case: nothing armed is live
    }
    LockTable();
    for (void*& slot : g_table) {
        if (slot == block) {
            slot = nullptr;
            g_tableCount.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    UnlockTable();
}

// The block, or null when this is the allocation to fail.
void* Allocate(size_t size, size_t alignment) {
    ThreadState& s = g_state;
    if (s.armed && ++s.seen == s.failAt) {
        s.failed = true;
        return nullptr;
    }
    if (size == 0) {
        size = 1;  // operator new must give a unique pointer
    }
    void* block =
        alignment <= alignof(std::max_align_t)
            ? std::malloc(size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block != nullptr && s.armed) {
        Remember(block);
    }
    return block;
}

void* AllocateOrThrow(size_t size, size_t alignment) {
    void* block = Allocate(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void Release(void* block) {
    if (block != nullptr) {
        Forget(block);
        std::free(block);
    }
}

}  // namespace

void Arm(size_t failAt) {
    g_state = ThreadState{true, false, failAt, 0};
}

size_t Disarm() {
    g_state.armed = false;
    return g_state.seen;
}

bool Failed() {
    return g_state.failed;
}

size_t LiveArmedAllocations() {
    return g_tableCount.load(std::memory_order_relaxed);
}

void ForgetArmedAllocations() {
    LockTable();
    for (void*& slot : g_table) {
        slot = nullptr;
    }
    g_tableCount.store(0, std::memory_order_relaxed);
    UnlockTable();
}

}  // namespace faults

using faults::Allocate;
using faults::AllocateOrThrow;
using faults::Release;

constexpr size_t kPlain = alignof(std::max_align_t);

// Exported whatever the compiler declares in <new> (clang leaves the sized forms undeclared by
// default), so that every library of the process ends here.
#define INJECTOR_API __attribute__((visibility("default")))

INJECTOR_API void* operator new(size_t size) {
    return AllocateOrThrow(size, kPlain);
}
INJECTOR_API void* operator new[](size_t size) {
    return AllocateOrThrow(size, kPlain);
}
INJECTOR_API void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kPlain);
}
INJECTOR_API void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kPlain);
}
INJECTOR_API void* operator new(size_t size, std::align_val_t align) {
    return AllocateOrThrow(size, static_cast<size_t>(align));
}
INJECTOR_API void* operator new[](size_t size, std::align_val_t align) {
    return AllocateOrThrow(size, static_cast<size_t>(align));
}
INJECTOR_API void* operator new(size_t size, std::align_val_t align,
                                const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<size_t>(align));
}
INJECTOR_API void* operator new[](size_t size, std::align_val_t align,
                                  const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<size_t>(align));
}

INJECTOR_API void operator delete(void* block) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block) noexcept {
    Release(block);
}
INJECTOR_API void operator delete(void* block, size_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block, size_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
INJECTOR_API void operator delete(void* block, std::align_val_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block, std::align_val_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}
INJECTOR_API void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
INJECTOR_API void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
