// kit/detail/ThreadPosix.h - the worker's thread on POSIX systems: pthread_create with a stack
// size of the kit's choosing, which std::thread cannot be given.
#ifndef SLUICE_KIT_DETAIL_THREADPOSIX_H
#define SLUICE_KIT_DETAIL_THREADPOSIX_H

#include <limits.h>
#include <pthread.h>

#include <cstddef>

namespace sluice::kit::detail {

using NativeThread = pthread_t;
using ThreadId = pthread_t;

inline ThreadId CurrentThreadId() {
    return pthread_self();
}

inline bool IsCurrentThread(const ThreadId& id) {
    return pthread_equal(id, pthread_self()) != 0;
}

template <void (*Run)(void*)>
void* ThreadEntry(void* arg) {
    Run(arg);
    return nullptr;
}

// Starts Run(arg) on a new thread whose stack holds at least `stackSize` bytes (or the
// system's least, if that is more); its id in *id. False when no thread was made.
template <void (*Run)(void*)>
bool StartNativeThread(size_t stackSize, void* arg, NativeThread* thread, ThreadId* id) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    // Some systems take only whole pages; 64 KiB is a multiple of every page size in use.
    constexpr size_t kGrain = 64 * 1024;
    const size_t size = ((stackSize < least ? least : stackSize) + kGrain - 1) / kGrain * kGrain;
    int result = pthread_attr_setstacksize(&attributes, size);
    if (result == 0) {
        result = pthread_create(thread, &attributes, &ThreadEntry<Run>, arg);
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        return false;
    }
    *id = *thread;
    return true;
}

inline void JoinNativeThread(NativeThread thread) {
    pthread_join(thread, nullptr);
}

inline void DetachNativeThread(NativeThread thread) {
    pthread_detach(thread);
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_THREADPOSIX_H
