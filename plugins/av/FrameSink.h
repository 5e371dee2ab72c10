// FrameSink.h - what a stream's reader thread hands out: frames and messages.
#ifndef SLUICE_AV_FRAMESINK_H
#define SLUICE_AV_FRAMESINK_H

#include <cstddef>
#include <cstdint>

namespace sluice::av {

enum class MediaKind { Video, Audio };

// One delivered frame. The payload belongs to the reader thread and is valid only during the
// call that hands it out.
struct MediaFrame {
    MediaKind kind;
    uint32_t fourcc;     // codec, as four characters, first character in the low byte
    bool key;            // a key frame (every audio frame is one)
    bool discontinuity;  // the first frame after a reconnection or a seek
    int64_t timeUs;      // presentation time, microseconds
    uint32_t sequence;   // counts the stream's delivered frames, audio and video alike, from 0
    int width;           // video only
    int height;
    int sampleRate;  // audio only
    int channels;
    const uint8_t* data;
    size_t size;
};

enum class StreamEvent {
    Connected,     // the source is open; frames follow
    Reconnecting,  // a live source dropped; retries follow
    Reconnected,   // a retry opened the source again
    EndOfStream,   // the source ended; no more frames
    Error,         // the stream failed and is over; the text says why
};

// Receives a stream's output on its reader thread, never after StopStream returns.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void OnFrame(const MediaFrame& frame) = 0;
    virtual void OnEvent(StreamEvent event, const char* text) = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_FRAMESINK_H
