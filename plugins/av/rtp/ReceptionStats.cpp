// ReceptionStats.cpp - sequence wraps, losses and jitter as RFC 3550's appendix counts them.
#include "ReceptionStats.h"

#include <algorithm>
#include <cmath>

namespace sluice::av::rtp {
namespace {

// A jump this far is no reordering: the sender started its numbers again.
constexpr int kRestart = 3000;

}  // namespace

// Extends the 16-bit sequence numbers by counting wraps, and updates the jitter. Block later
// derives the losses from these totals.
void ReceptionStats::Received(uint16_t sequence, uint32_t timestamp, Clock::time_point arrival) {
    if (!m_started) {
        m_started = true;
        m_maxSequence = sequence;
        m_cycles = 0;
        m_baseSequence = sequence;
        m_received = 0;
        m_expectedPrior = m_receivedPrior = 0;
    } else {
        // The signed 16-bit difference tells forward from backward across a wrap: from 65534 to 2
        // it is 4, and as 2 is below 65534 a cycle is added, giving 65538. Zero or a small
        // negative is a duplicate or a late packet and leaves the maximum alone.
        const int delta = static_cast<int16_t>(static_cast<uint16_t>(sequence - m_maxSequence));
        if (delta > 0) {
            if (sequence < m_maxSequence) {
                m_cycles += 65536;
            }
            m_maxSequence = sequence;
        } else if (delta < -kRestart) {
            // A new start of the sender's numbers: counted from here.
            m_maxSequence = sequence;
            m_cycles = 0;
            m_baseSequence = sequence;
            m_received = 0;
            m_expectedPrior = m_receivedPrior = 0;
        }
    }
    // Duplicates count as well, so Block can find fewer than zero lost.
    ++m_received;

    // Interarrival jitter: the change of transit time between packets, smoothed by 1/16.
    const int64_t arrivalUnits =
        std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count() *
        m_clockRate / 1000000;
    const int64_t transit =
        static_cast<int64_t>(static_cast<uint32_t>(arrivalUnits)) - static_cast<int64_t>(timestamp);
    if (m_haveTransit) {
        // Taken modulo 2^32, so a wrap of the arrival clock or of the timestamp does not look like
        // a huge jump.
        const int64_t d =
            std::llabs(static_cast<int32_t>(static_cast<uint32_t>(transit - m_transit)));
        // From 0, a change of 160 units gives 10; an even packet after it gives 9.375.
        m_jitter += (static_cast<double>(d) - m_jitter) / 16.0;
    }
    m_transit = transit;
    m_haveTransit = true;
}

void ReceptionStats::SenderReported(uint64_t ntp, Clock::time_point arrival) {
    // Keeps the middle 32 bits of the NTP time, in units of 1/65536 s.
    m_lastReport = static_cast<uint32_t>(ntp >> 16);
    m_lastReportAt = arrival;
}

ReportBlock ReceptionStats::Block(uint32_t ssrc, Clock::time_point now) {
    ReportBlock block;
    block.ssrc = ssrc;
    const uint64_t extendedMax = uint64_t{m_cycles} + m_maxSequence;
    const uint64_t expected = extendedMax - m_baseSequence + 1;
    const int64_t lost = static_cast<int64_t>(expected) - static_cast<int64_t>(m_received);
    // The report's field is a signed 24-bit number.
    block.cumulativeLost = static_cast<int32_t>(std::clamp<int64_t>(lost, -0x800000, 0x7fffff));
    block.highestSequence = static_cast<uint32_t>(extendedMax);
    const int64_t expectedInterval = static_cast<int64_t>(expected - m_expectedPrior);
    const int64_t receivedInterval = static_cast<int64_t>(m_received - m_receivedPrior);
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    const int64_t lostInterval = expectedInterval - receivedInterval;
    // With 10 expected and 8 received in the interval, (2 << 8) / 10 gives 51. Losing all would
    // give 256, hence the cap at 255.
    if (expectedInterval > 0 && lostInterval > 0) {
        block.fractionLost =
            static_cast<uint8_t>(std::min<int64_t>(255, (lostInterval << 8) / expectedInterval));
    }
    block.jitter = static_cast<uint32_t>(m_jitter);
    if (m_lastReport != 0) {
        block.lastReport = m_lastReport;
        const auto since =
            std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastReportAt).count();
        // Half a second, 500000 microseconds, becomes 32768.
        block.sinceReport = static_cast<uint32_t>(std::max<int64_t>(0, since) * 65536 / 1000000);
    }
    return block;
}

}  // namespace sluice::av::rtp
