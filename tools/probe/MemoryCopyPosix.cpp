// MemoryCopyPosix.cpp - process_vm_readv on the probe itself: the kernel copies, and an address
// that cannot be read is an EFAULT, not a SIGSEGV.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MemoryCopy.h"

namespace sluice::probe {

bool CopyReadable(const void* from, void* to, size_t size) {
    if (size == 0) {
        return true;
    }
    iovec local{to, size};
    iovec remote{const_cast<void*>(from), size};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied >= 0) {
        return static_cast<size_t>(copied) == size;
    }
    if (errno == ENOSYS || errno == EPERM) {
        // A sandbox that forbids the call: read as the library would, trusting the plugin.
        std::memcpy(to, from, size);
        return true;
    }
    return false;
}

}  // namespace sluice::probe
