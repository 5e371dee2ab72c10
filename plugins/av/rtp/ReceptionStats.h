// ReceptionStats.h - what a receiver report says of a source (RFC 3550, 6.4.1 and A.1 to A.8):
// the highest sequence number with its wraps, what was lost in all and since the last report,
// the interarrival jitter, and the last sender report.
#ifndef SLUICE_AV_RTP_RECEPTIONSTATS_H
#define SLUICE_AV_RTP_RECEPTIONSTATS_H

#include <chrono>
#include <cstdint>

#include "Rtcp.h"

namespace sluice::av::rtp {

class ReceptionStats {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReceptionStats(uint32_t clockRate = 90000) : m_clockRate(clockRate) {}

    // A packet of the source, as it arrived (before any reordering).
    void Received(uint16_t sequence, uint32_t timestamp, Clock::time_point arrival);
    // A sender report of the source: its NTP time, for the report's LSR and DLSR.
    void SenderReported(uint64_t ntp, Clock::time_point arrival);

    bool Any() const { return m_received > 0; }
    // The block for the next receiver report; starts the next interval for the fraction lost.
    ReportBlock Block(uint32_t ssrc, Clock::time_point now);

private:
    uint32_t m_clockRate;
    bool m_started = false;
    uint16_t m_maxSequence = 0;
    uint32_t m_cycles = 0;  // wraps of the sequence number, times 65536
    uint32_t m_baseSequence = 0;
    uint64_t m_received = 0;
    uint64_t m_expectedPrior = 0;
    uint64_t m_receivedPrior = 0;
    bool m_haveTransit = false;
    int64_t m_transit = 0;
    double m_jitter = 0;
    uint32_t m_lastReport = 0;
    Clock::time_point m_lastReportAt;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RECEPTIONSTATS_H
