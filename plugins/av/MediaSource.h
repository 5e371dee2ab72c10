// MediaSource.h - what a run of an av stream reads from: FFmpeg's demuxers (FfmpegSource) or
// the plugin's own RTSP client (RtspSource). A source opens, gives its frames one by one as
// SluiceFrame will carry them (Annex B, ADTS, times in microseconds), takes a request for a key
// frame, and closes when destroyed. The run around it (SourceReader) owns what is the same for
// both: reconnecting, pacing, the start at a key frame, and the hand-over to the client.
#ifndef SLUICE_AV_MEDIASOURCE_H
#define SLUICE_AV_MEDIASOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Payload.h"
#include "sluice/SluiceMedia.h"

namespace sluice::av {

// A stream of the source that is delivered.
struct SourceTrack {
    uint32_t kind = 0;    // SLUICE_MEDIA_*, 0 when the stream is not delivered
    uint32_t codec = 0;   // SLUICE_CODEC_*
    uint32_t number = 0;  // among the source's streams of its kind, from 1
};

struct SourceFrame {
    int track = 0;  // the index into Tracks()
    bool key = false;
    int64_t timeUs = SLUICE_NO_PTS;
    int64_t endUs = SLUICE_NO_PTS;  // where the frame ends, where the source knows
    Payload payload;                // valid until the next call of the source
    uint32_t width = 0;             // video: 0 when not known
    uint32_t height = 0;
    uint32_t flags = 0;  // SLUICE_FRAME_DISCONTINUITY, SLUICE_FRAME_END_OF_STREAM
    // The source jumped (a seek, a loop): video starts at a key frame again. And where the
    // times start anew (a seek), pacing does too.
    bool awaitKey = false;
    bool newTimeline = false;
};

// Why a source failed, in words for the log; the code goes to the client.
struct Failure {
    intptr_t code = SLUICE_E_IO;
    std::string text;
    bool retryable = false;  // a network failure or a busy server, which a later try may pass
};

class MediaSource {
public:
    virtual ~MediaSource() = default;

    enum class Opened {
        Playing,
        NotSuitable,  // this source cannot read the URL; another may (the own RTSP client)
        Failed,
    };
    virtual Opened Open(Failure* failure) = 0;

    enum class Read {
        Frame,    // `*frame` holds the next frame
        Ended,    // the media is over: a file's end, a server's BYE
        Dropped,  // the source was lost (a live one may be reconnected)
        Failed,   // for good
        Stopped,  // the run was stopped
    };
    virtual Read Next(SourceFrame* frame, Failure* failure) = 0;

    // On the run's thread, between frames: the next frame is to be a key frame. False where
    // the source cannot call for one.
    virtual bool RequestKeyFrame() = 0;

    virtual const std::vector<SourceTrack>& Tracks() const = 0;
    // The first delivered video track, whose key frame the other tracks wait for; -1: none.
    virtual int FirstVideoTrack() const = 0;
    // Live: reconnected when it drops. Paced: frames are due at their times (a file). Seekable:
    // RequestKeyFrame can succeed.
    virtual bool Live() const = 0;
    virtual bool Paced() const = 0;
    virtual bool Seekable() const = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_MEDIASOURCE_H
