// CodecTags.h - FFmpeg codec ids as the four-character codes that frames carry.
#ifndef SLUICE_AV_CODECTAGS_H
#define SLUICE_AV_CODECTAGS_H

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace sluice::av {

// Four characters packed first-in-low-byte, as in a little-endian "MKTAG".
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The code for `codec`, or 0 for a codec the plugin does not deliver.
uint32_t FourCCForCodec(AVCodecID codec);

}  // namespace sluice::av

#endif  // SLUICE_AV_CODECTAGS_H
