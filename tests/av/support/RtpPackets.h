// RtpPackets.h - RTP and RTCP packets as the av tests write them for their servers to send, and
// read them back from what a client sent: RTP headers, sender and receiver reports, BYE, and
// the '$' frames of RTSP's interleaved TCP.
#ifndef SLUICE_TESTS_AV_RTPPACKETS_H
#define SLUICE_TESTS_AV_RTPPACKETS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sluice::avtest {

using Bytes = std::vector<uint8_t>;

struct RtpHeader {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0x12345678;
    uint8_t payloadType = 96;
    bool marker = false;
};

// A version-2 RTP packet: the 12-byte header, then `payload`.
Bytes RtpPacket(const RtpHeader& header, const Bytes& payload);
// The header of an RTP packet; false when it is too short or not version 2.
bool ReadRtpHeader(const Bytes& packet, RtpHeader* header);

// One report block of an SR or RR, about the source `ssrc`.
struct ReportBlock {
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
    uint32_t cumulativeLost = 0;  // 24 bits
    uint32_t highestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

// A sender report of `ssrc`: the wall clock as NTP (seconds since 1900, fraction), the RTP time
// that goes with it, the sender's packet and octet counts, and `blocks`.
Bytes RtcpSenderReport(uint32_t ssrc, uint64_t ntp, uint32_t rtpTime, uint32_t packets,
                       uint32_t octets, const std::vector<ReportBlock>& blocks = {});
Bytes RtcpReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks = {});
// BYE from each of `ssrcs`.
Bytes RtcpBye(const std::vector<uint32_t>& ssrcs);

// One packet of a compound RTCP packet as read: its type (200 SR, 201 RR, 202 SDES, 203 BYE),
// the count field (report blocks, sources), the first SSRC after the header (0 when none) and
// the report blocks of an SR or RR.
struct RtcpPart {
    uint8_t type = 0;
    uint8_t count = 0;
    uint32_t ssrc = 0;
    std::vector<ReportBlock> blocks;
};
// The packets of a compound RTCP packet, in order; empty when it does not hold together
// (a length past its end, a version other than 2).
std::vector<RtcpPart> ReadRtcp(const Bytes& compound);

// `packet` as interleaved RTSP sends it on `channel`: '$', the channel, a 16-bit length.
Bytes InterleavedFrame(uint8_t channel, const Bytes& packet);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_RTPPACKETS_H
