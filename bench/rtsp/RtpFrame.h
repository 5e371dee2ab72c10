// RtpFrame.h - one access unit as the RTP packets of RFC 6184 (single NAL units and FU-A
// fragments, the marker on the last), laid out once for every client: with the four bytes of
// RTSP's interleaved framing in front of each packet, so that a TCP client gets the whole frame
// in one write and a UDP client each packet without them.
#ifndef SLUICE_BENCH_RTPFRAME_H
#define SLUICE_BENCH_RTPFRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AccessUnits.h"

namespace sluice_bench {

struct RtpFrame {
    uint64_t number = 0;  // frames sent since the server started
    bool key = false;
    std::vector<uint8_t> framed;  // "$", channel 0, length, packet; again for each packet
    std::vector<size_t> packets;  // where each packet (after its four bytes) starts in framed
};

// The RTP state the frames share: sequence numbers run on from frame to frame.
struct RtpStream {
    uint16_t sequence = 0;
    uint32_t ssrc = 0x5eed5eed;
};

// Packs `unit`, with the stamp's NAL unit (FrameStamp.h) in front, as frame `number` with the
// RTP time `rtpTime` (90 kHz).
RtpFrame PackFrame(const AccessUnit& unit, const uint8_t* stamp, size_t stampSize, uint64_t number,
                   uint32_t rtpTime, RtpStream* stream);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_RTPFRAME_H
