// FfmpegCodecs.h - which FFmpeg codec each SLUICE_CODEC_* is, written once for the av plugin (the
// code its frames carry) and sluice-cat's container writer (the codec it tells a muxer).
// Header-only; it needs FFmpeg's headers, so it is used only where FFmpeg is found.
#ifndef SLUICE_FFMPEG_FFMPEGCODECS_H
#define SLUICE_FFMPEG_FFMPEGCODECS_H

#include <cstdint>

#include "sluice/SluiceMedia.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace sluice::ffmpeg {

struct CodecPair {
    uint32_t code;  // SLUICE_CODEC_*
    AVCodecID id;
};

// Every code of SluiceMedia.h but testsrc's own, with its FFmpeg codec.
inline constexpr CodecPair kCodecPairs[] = {
    {SLUICE_CODEC_H264, AV_CODEC_ID_H264},     {SLUICE_CODEC_H265, AV_CODEC_ID_HEVC},
    {SLUICE_CODEC_MP4V, AV_CODEC_ID_MPEG4},    {SLUICE_CODEC_MJPEG, AV_CODEC_ID_MJPEG},
    {SLUICE_CODEC_AAC, AV_CODEC_ID_AAC},       {SLUICE_CODEC_OPUS, AV_CODEC_ID_OPUS},
    {SLUICE_CODEC_MP3, AV_CODEC_ID_MP3},       {SLUICE_CODEC_PCMU, AV_CODEC_ID_PCM_MULAW},
    {SLUICE_CODEC_PCMA, AV_CODEC_ID_PCM_ALAW},
};

// The SLUICE_CODEC_* of FFmpeg's `id`, or 0 for a codec that has no code.
constexpr uint32_t CodeOf(AVCodecID id) {
    for (const CodecPair& pair : kCodecPairs) {
        if (pair.id == id) {
            return pair.code;
        }
    }
    return 0;
}

// FFmpeg's codec for `code`, or AV_CODEC_ID_NONE for a code it has none for.
constexpr AVCodecID CodecIdOf(uint32_t code) {
    for (const CodecPair& pair : kCodecPairs) {
        if (pair.code == code) {
            return pair.id;
        }
    }
    return AV_CODEC_ID_NONE;
}

// A code added to SluiceMedia.h is added here too, once: the av plugin sends nothing that has no
// code, every code but TSRC is one it may send, and each pair reads the same both ways.
#define SLUICE_FFMPEG_HAS_CODE_(NAME, text, description)                             \
    static_assert(SLUICE_CODEC_##NAME == SLUICE_CODEC_TESTSRC ||                     \
                      CodeOf(CodecIdOf(SLUICE_CODEC_##NAME)) == SLUICE_CODEC_##NAME, \
                  "SLUICE_CODEC_" #NAME " has no FFmpeg codec of its own in kCodecPairs");
SLUICE_CODEC_MAP(SLUICE_FFMPEG_HAS_CODE_)
#undef SLUICE_FFMPEG_HAS_CODE_

}  // namespace sluice::ffmpeg

#endif  // SLUICE_FFMPEG_FFMPEGCODECS_H
