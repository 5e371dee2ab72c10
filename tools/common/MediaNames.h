// MediaNames.h - the words the tools use for the values of SluiceMedia.h.
#ifndef SLUICE_TOOLS_MEDIANAMES_H
#define SLUICE_TOOLS_MEDIANAMES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sluice::tools {

// "invalid argument" for SLUICE_E_INVALID_ARGUMENT; "error N" for a code it does not know.
std::string ErrorName(intptr_t code);

// "udp" for SLUICE_TRANS_UDP; false for a word that names no method.
bool ParseTransMethod(std::string_view word, int32_t* method);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_MEDIANAMES_H
