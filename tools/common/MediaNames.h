// MediaNames.h - the words the tools use for the values of SluiceMedia.h.
#ifndef SLUICE_TOOLS_MEDIANAMES_H
#define SLUICE_TOOLS_MEDIANAMES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sluice::tools {

// "invalid argument" for SLUICE_E_INVALID_ARGUMENT; "error N" for a code it does not know.
std::string ErrorName(intptr_t code);

// What `code` means, as SluiceMedia.h says it: "Memory ran out." for SLUICE_E_NO_MEMORY; for a
// code it does not know, a sentence with its number.
std::string ErrorSentence(intptr_t code);

// "H264" for SLUICE_CODEC_H264: the four characters, trailing blanks off, '.' for any that does
// not print; for the codes of SluiceMedia.h, the names SLUICE_CODEC_MAP gives them.
std::string CodecName(uint32_t codec);

// "video", "audio", "data"; "kind N" for a kind it does not know.
std::string KindName(uint32_t kind);

// "H264 video": a track in words; with `stream` above 1, which of its kind: "AAC audio 2".
std::string TrackName(uint32_t kind, uint32_t codec, uint32_t stream = 0);

// "udp" for SLUICE_TRANS_UDP; false for a word that names no method.
bool ParseTransMethod(std::string_view word, int32_t* method);

}  // namespace sluice::tools

#endif  // SLUICE_TOOLS_MEDIANAMES_H
