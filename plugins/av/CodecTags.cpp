// CodecTags.cpp - the codec table.
#include "CodecTags.h"

namespace sluice::av {

uint32_t FourCCForCodec(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_H264: return FourCC('H', '2', '6', '4');
        case AV_CODEC_ID_HEVC: return FourCC('H', '2', '6', '5');
        case AV_CODEC_ID_MJPEG: return FourCC('M', 'J', 'P', 'G');
        case AV_CODEC_ID_MPEG4: return FourCC('M', 'P', '4', 'V');
        case AV_CODEC_ID_VP8: return FourCC('V', 'P', '8', '0');
        case AV_CODEC_ID_VP9: return FourCC('V', 'P', '9', '0');
        case AV_CODEC_ID_AV1: return FourCC('A', 'V', '0', '1');
        case AV_CODEC_ID_AAC: return FourCC('A', 'A', 'C', ' ');
        case AV_CODEC_ID_PCM_MULAW: return FourCC('U', 'L', 'A', 'W');
        case AV_CODEC_ID_PCM_ALAW: return FourCC('A', 'L', 'A', 'W');
        case AV_CODEC_ID_ADPCM_G726: return FourCC('G', '7', '2', '6');
        case AV_CODEC_ID_OPUS: return FourCC('O', 'P', 'U', 'S');
        case AV_CODEC_ID_MP3: return FourCC('M', 'P', '3', ' ');
        default: return 0;
    }
}

}  // namespace sluice::av
