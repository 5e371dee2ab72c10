// MemoryCopyWindows.cpp - ReadProcessMemory on the probe itself: a page that cannot be read
// fails the call instead of raising an access violation.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "MemoryCopy.h"

namespace sluice::probe {

bool CopyReadable(const void* from, void* to, size_t size) {
    if (size == 0) {
        return true;
    }
    SIZE_T copied = 0;
    return ReadProcessMemory(GetCurrentProcess(), from, to, size, &copied) != 0 && copied == size;
}

}  // namespace sluice::probe
