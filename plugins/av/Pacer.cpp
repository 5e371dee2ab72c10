// Pacer.cpp - the media clock against the wall clock.
#include "Pacer.h"

#include <algorithm>

namespace sluice::av {
namespace {
// Audio and video interleave a little out of order; beyond this, time has jumped.
constexpr int64_t kLargestStepBackUs = 1'000'000;
constexpr int64_t kLargestJumpUs = 5'000'000;
}  // namespace

Pacer::Clock::time_point Pacer::Due(int64_t timeUs, Clock::time_point now) {
    const bool jumped =
        m_base && (timeUs < m_lastUs - kLargestStepBackUs || timeUs > m_lastUs + kLargestJumpUs);
    if (!m_base || jumped) {
        m_base = Base{timeUs, now};
        m_lastUs = timeUs;
        return now;
    }
    // A frame a little behind the latest (interleaved audio) keeps the base: due at its own time.
    m_lastUs = std::max(m_lastUs, timeUs);
    return m_base->wall + std::chrono::microseconds(timeUs - m_base->timeUs);
}

}  // namespace sluice::av
