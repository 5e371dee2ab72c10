// RtspFraming.h - where the next item of an RTSP connection ends. One connection carries two
// kinds: text messages (answers, and requests of the peer's) with a head and a body of
// Content-Length bytes, and, once media flows over TCP, interleaved frames ('$', a channel, a
// 16-bit length, then an RTP or RTCP packet). The client's answers, its media loop and the relay
// in front of FFmpeg all step through a connection with this one function.
#ifndef SLUICE_AV_RTP_RTSPFRAMING_H
#define SLUICE_AV_RTP_RTSPFRAMING_H

#include <cstddef>
#include <cstdint>

namespace sluice::av::rtp {

struct FramingLimits {
    size_t longestHead = 64 * 1024;   // a head with no blank line by then is refused
    size_t longestBody = 192 * 1024;  // a larger Content-Length is refused
};

struct Framed {
    enum class Kind {
        Partial,      // more bytes are needed to tell
        Interleaved,  // a '$' frame: `channel`, the packet at 4 .. size
        Message,      // a text message: its head is the first `headSize` bytes, then the body
        HeadTooLong,  // no blank line within the limit
        BodyTooLong,  // a Content-Length past the limit (or one that is no number)
    };
    Kind kind = Kind::Partial;
    size_t size = 0;  // the bytes the item takes, all of it
    uint8_t channel = 0;
    size_t headSize = 0;
};

// What the bytes at `data` begin with. An interleaved frame of length 0 is a whole item too.
Framed NextFramed(const uint8_t* data, size_t size, const FramingLimits& limits);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPFRAMING_H
