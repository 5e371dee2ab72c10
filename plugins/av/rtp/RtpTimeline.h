// RtpTimeline.h - a track's RTP timestamps as microseconds from its first packet. The 32-bit
// timestamps wrap (every 13 hours at 90 kHz) and are unwrapped; a step of more than kLongestStep
// either way is no media time but a sender that started again or a broken one (a 2^31 step, a
// clock reset), and the timeline is rebased there: it goes on from the last time plus the last
// step, and says it jumped, so that the frame is flagged. No arithmetic here can overflow.
#ifndef SLUICE_AV_RTP_RTPTIMELINE_H
#define SLUICE_AV_RTP_RTPTIMELINE_H

#include <cstdint>

namespace sluice::av::rtp {

class RtpTimeline {
public:
    static constexpr int64_t kLongestStepS = 10;

    explicit RtpTimeline(uint32_t clockRate = 90000) : m_clockRate(clockRate) {}

    // Times count from this timestamp (the track's first packet, which need not begin a unit).
    void Start(uint32_t timestamp);
    bool Started() const { return m_started; }

    // The time of a unit of `timestamp`; `*jumped` when the timeline was rebased at it.
    int64_t TimeUs(uint32_t timestamp, bool* jumped);

    // Starts again at the next unit, going on from the last time (a new sender on the track).
    void Rebase() { m_rebase = true; }

private:
    int64_t TicksToUs(int64_t ticks, bool* fits) const;

    uint32_t m_clockRate;
    bool m_started = false;
    bool m_rebase = false;
    uint32_t m_last = 0;     // the last timestamp seen
    int64_t m_ticks = 0;     // unwrapped, since the origin
    int64_t m_offsetUs = 0;  // the time at m_ticks == 0
    bool m_haveTime = false;
    int64_t m_lastUs = 0;
    int64_t m_stepUs = 40000;  // the last forward step between units, for a rebase
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTPTIMELINE_H
