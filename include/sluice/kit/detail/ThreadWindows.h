// kit/detail/ThreadWindows.h - the worker's thread on Windows: _beginthreadex with a stack size
// of the kit's choosing, which std::thread cannot be given.
#ifndef SLUICE_KIT_DETAIL_THREADWINDOWS_H
#define SLUICE_KIT_DETAIL_THREADWINDOWS_H

// Without NOMINMAX, windows.h defines min and max as macros, which break std::min in every file
// that includes the kit; the definition is taken back afterwards if it was the kit's.
#ifndef NOMINMAX
#define NOMINMAX
#define SLUICE_KIT_DEFINED_NOMINMAX_
#endif
#include <process.h>
#include <windows.h>
#ifdef SLUICE_KIT_DEFINED_NOMINMAX_
#undef NOMINMAX
#undef SLUICE_KIT_DEFINED_NOMINMAX_
#endif

#include <cstddef>

namespace sluice::kit::detail {

using NativeThread = HANDLE;
using ThreadId = DWORD;

inline ThreadId CurrentThreadId() {
    return GetCurrentThreadId();
}

inline bool IsCurrentThread(const ThreadId& id) {
    return id == GetCurrentThreadId();
}

template <void (*Run)(void*)>
unsigned __stdcall ThreadEntry(void* arg) {
    Run(arg);
    return 0;
}

// Starts Run(arg) on a new thread whose stack reserves `stackSize` bytes; its id in *id. False
// when no thread was made.
template <void (*Run)(void*)>
bool StartNativeThread(size_t stackSize, void* arg, NativeThread* thread, ThreadId* id) {
    unsigned number = 0;
    const uintptr_t handle =
        _beginthreadex(nullptr, static_cast<unsigned>(stackSize), &ThreadEntry<Run>, arg,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, &number);
    if (handle == 0) {
        return false;
    }
    *thread = reinterpret_cast<HANDLE>(handle);
    *id = number;
    return true;
}

inline void JoinNativeThread(NativeThread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

inline void DetachNativeThread(NativeThread thread) {
    CloseHandle(thread);
}

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_THREADWINDOWS_H
