// CodecTags.cpp - the codec table.
#include "CodecTags.h"

#include "sluice/SluiceMedia.h"

namespace sluice::av {

// Maps FFmpeg codec ids to frame codes with a stateless switch; SourceReader::SetUpTrack stores
// the result as the track's codec and leaves the stream undelivered, with a warning, when it is 0.
uint32_t FourCCForCodec(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_H264:
            return SLUICE_CODEC_H264;
        case AV_CODEC_ID_HEVC:
            return SLUICE_CODEC_H265;
        case AV_CODEC_ID_MJPEG:
            return SLUICE_CODEC_MJPEG;
        case AV_CODEC_ID_AAC:
            return SLUICE_CODEC_AAC;
        case AV_CODEC_ID_PCM_MULAW:
            return SLUICE_CODEC_PCMU;
        case AV_CODEC_ID_PCM_ALAW:
            return SLUICE_CODEC_PCMA;
        case AV_CODEC_ID_MPEG4:
            return SLUICE_FOURCC('M', 'P', '4', 'V');
        case AV_CODEC_ID_OPUS:
            return SLUICE_FOURCC('O', 'P', 'U', 'S');
        // The code takes four characters, so a space fills the short name.
        case AV_CODEC_ID_MP3:
            return SLUICE_FOURCC('M', 'P', '3', ' ');
        default:
            return 0;
    }
}

}  // namespace sluice::av
