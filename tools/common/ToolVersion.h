// ToolVersion.h - what a tool's --version prints: its own version and the library it runs with.
#ifndef SLUICE_TOOLS_TOOLVERSION_H
#define SLUICE_TOOLS_TOOLVERSION_H

#include <string>

namespace sluice::tools {

// "<tool> 0.1.0\nlibsluice 0.1.0 (/usr/lib/x86_64-linux-gnu/libsluice.so.0.1.0)\n": the
// version the tool was built as (SluiceVersion.h), then that of the libsluice.so the loader
// found, read from its file name, as the library exports no call that tells it.
std::string VersionText(const char* tool);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_TOOLVERSION_H
