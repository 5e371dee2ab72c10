// MemoryCopy.h - bytes copied out of the probe's own memory without trusting the address: a
// plugin's description may point anywhere, and the probe reads far more of it than the plugin
// manager does (which reads the ABI stamp alone). A bad pointer there is the plugin's fault to
// name, never a crash of the probe. MemoryCopyPosix.cpp and MemoryCopyWindows.cpp hold each
// system's way; the build compiles the one of its system.
#ifndef SLUICE_TOOLS_PROBE_MEMORYCOPY_H
#define SLUICE_TOOLS_PROBE_MEMORYCOPY_H

#include <cstddef>

namespace sluice::probe {

// Copies `size` bytes at `from` to `to`; false when some of them cannot be read (nothing is
// mapped there, or the page may not be read).
bool CopyReadable(const void* from, void* to, size_t size);

}  // namespace sluice::probe

#endif  // SLUICE_TOOLS_PROBE_MEMORYCOPY_H
