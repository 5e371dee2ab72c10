// RelayWatch.h - what the relay in front of FFmpeg watches of one track's media as it passes:
// the source it belongs to, the packets lost on the way (RFC 3550's expected less received,
// and those the relay itself dropped), whether a packet moved the sequence on, the longest a
// unit may grow to, and which BYEs FFmpeg may see. No sockets: RtspRelay.cpp feeds it.
#ifndef SLUICE_AV_RTP_RELAYWATCH_H
#define SLUICE_AV_RTP_RELAYWATCH_H

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "ReceptionStats.h"

namespace sluice::av::rtp {

class TrackWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit TrackWatch(size_t longestUnit) : m_longestUnit(longestUnit) {}

    // The source SETUP's answer named.
    void Named(uint32_t ssrc);

    // An RTP packet from the server: true when it is to be passed on. `*moved` says whether it
    // is of the track's source and moved its sequence on.
    bool Rtp(const uint8_t* data, size_t size, Clock::time_point now, bool* moved);
    // A packet Rtp passed that could not go on to FFmpeg (its queue was full).
    void Dropped() { ++m_dropped; }
    // Lost in all, on the way to the relay and in it.
    uint64_t Lost() const;

    // An RTCP packet from the server, edited in place: every BYE is taken out but one that
    // names the track's source and `byeTrusted` (it came the way the server's RTCP comes).
    // Gives the bytes left, 0 when nothing is. `*bye`: a BYE of the track's source is left in.
    size_t Rtcp(uint8_t* data, size_t size, bool byeTrusted, bool* bye) const;

private:
    void Latch(uint32_t ssrc, Clock::time_point now);

    size_t m_longestUnit;
    bool m_haveSsrc = false;
    bool m_heard = false;  // a packet of the source came
    uint32_t m_ssrc = 0;
    Clock::time_point m_lastOwn;
    uint16_t m_highest = 0;
    ReceptionStats m_stats;
    uint64_t m_lost = 0;        // of the source, as its stats last said
    uint64_t m_lostBefore = 0;  // of sources the track had before this one
    uint64_t m_dropped = 0;
    // The unit being passed on: its RTP time and payload so far.
    bool m_inUnit = false;
    uint32_t m_unitTime = 0;
    size_t m_unitBytes = 0;
    bool m_unitCut = false;  // past the longest: the rest of it is dropped
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RELAYWATCH_H
