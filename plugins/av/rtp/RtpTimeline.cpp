// RtpTimeline.cpp - unwrapping, rebasing, and ticks to microseconds without overflow.
#include "RtpTimeline.h"

namespace sluice::av::rtp {

void RtpTimeline::Start(uint32_t timestamp) {
    m_started = true;
    m_rebase = false;
    m_last = timestamp;
    m_ticks = 0;
    m_offsetUs = 0;
    m_haveTime = false;
    m_lastUs = 0;
}

int64_t RtpTimeline::TicksToUs(int64_t ticks, bool* fits) const {
    // Whole seconds and the rest apart: ticks * 1000000 alone would leave int64_t long before
    // the seconds do.
    const int64_t rate = m_clockRate;
    const int64_t seconds = ticks / rate;
    const int64_t rest = ticks % rate * 1000000 / rate;
    int64_t us = 0;
    *fits = !__builtin_mul_overflow(seconds, int64_t{1000000}, &us) &&
            !__builtin_add_overflow(us, rest, &us);
    return us;
}

int64_t RtpTimeline::TimeUs(uint32_t timestamp, bool* jumped) {
    *jumped = false;
    if (!m_started) {
        Start(timestamp);
    }
    const int64_t step = static_cast<int32_t>(timestamp - m_last);
    m_last = timestamp;
    const bool tooFar = step > kLongestStepS * m_clockRate || step < -kLongestStepS * m_clockRate;
    bool fits = !__builtin_add_overflow(m_ticks, step, &m_ticks);
    int64_t us = 0;
    if (fits && !tooFar && !m_rebase) {
        us = TicksToUs(m_ticks, &fits);
        fits = fits && !__builtin_add_overflow(us, m_offsetUs, &us);
    }
    if (!fits || tooFar || m_rebase) {
        // A new origin here: the time goes on from the last one, a step later.
        *jumped = m_haveTime;
        m_rebase = false;
        m_ticks = 0;
        m_offsetUs = m_haveTime && m_lastUs <= INT64_MAX - m_stepUs ? m_lastUs + m_stepUs : 0;
        us = m_offsetUs;
    }
    if (m_haveTime && us > m_lastUs) {
        m_stepUs = us - m_lastUs;
    }
    m_haveTime = true;
    m_lastUs = us;
    return us;
}

}  // namespace sluice::av::rtp
