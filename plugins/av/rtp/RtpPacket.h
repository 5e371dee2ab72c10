// RtpPacket.h - an RTP packet's header fields and payload (RFC 3550, 5.1), read once as it
// arrives; everything after works on the parsed packet.
#ifndef SLUICE_AV_RTP_RTPPACKET_H
#define SLUICE_AV_RTP_RTPPACKET_H

#include <cstddef>
#include <cstdint>

namespace sluice::av::rtp {

struct RtpPacket {
    uint8_t payloadType = 0;
    bool marker = false;  // the last packet of a frame, for the video payloads read here
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;  // within the parsed bytes
    size_t payloadSize = 0;
};

// Reads one RTP packet (version 2), stepping over its CSRC list, header extension and padding.
// False for anything shorter than its own header says, or of another version.
bool ParseRtp(const uint8_t* data, size_t size, RtpPacket* packet);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTPPACKET_H
