// Rtcp.h - the RTCP the plugin's own RTSP client reads and writes (RFC 3550): a sender's BYE
// and sender reports in, receiver reports out.
#ifndef SLUICE_AV_RTP_RTCP_H
#define SLUICE_AV_RTP_RTCP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sluice::av::rtp {

// What a compound RTCP packet says of one source.
struct RtcpNews {
    bool bye = false;      // a BYE names the source: its media is over
    bool report = false;   // a sender report of the source came
    uint64_t ntp = 0;      // the report's wall clock, NTP's 32.32 fixed point
    uint32_t rtpTime = 0;  // the RTP time of that instant
};

// Reads every packet of the compound `data` for what it says of `ssrc`. A BYE naming other
// sources, or a malformed packet (and what follows it), says nothing.
RtcpNews ReadRtcp(const uint8_t* data, size_t size, uint32_t ssrc);

// One report block of a receiver report (RFC 3550, 6.4.1).
struct ReportBlock {
    uint32_t ssrc = 0;             // the source reported on
    uint8_t fractionLost = 0;      // since the last report, in 256ths
    int32_t cumulativeLost = 0;    // 24 bits on the wire, clamped
    uint32_t highestSequence = 0;  // extended
    uint32_t jitter = 0;           // in RTP time units
    uint32_t lastReport = 0;       // the middle 32 bits of the last sender report's NTP time
    uint32_t sinceReport = 0;      // since then, in 65536ths of a second
};

// A compound RTCP packet of ours: a receiver report with `block` (or none, before any media),
// then an SDES with our CNAME, as RFC 3550 asks every compound packet to carry.
std::vector<uint8_t> ReceiverReport(uint32_t ownSsrc, const ReportBlock* block,
                                    const std::string& cname);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTCP_H
