// CodecTags.h - FFmpeg codec ids as the four-character codes that frames carry.
#ifndef SLUICE_AV_CODECTAGS_H
#define SLUICE_AV_CODECTAGS_H

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace sluice::av {

// The SLUICE_CODEC_* (or another four-character code) for `codec`, or 0 for a codec the plugin
// does not deliver.
uint32_t FourCCForCodec(AVCodecID codec);

}  // namespace sluice::av

#endif  // SLUICE_AV_CODECTAGS_H
