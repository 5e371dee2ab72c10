// Pacer.cpp - the media clock against the wall clock.
#include "Pacer.h"

#include <algorithm>

namespace sluice::av {
namespace {
// Audio and video interleave a little out of order; beyond this, time has jumped.
constexpr int64_t kLargestStepBackUs = 1'000'000;
constexpr int64_t kLargestJumpUs = 5'000'000;
// The largest distance from the base that a steady_clock time point (nanoseconds) can add.
// Half of it, so that the wall clock's own time since boot still fits beside it.
constexpr int64_t kLargestOffsetUs = INT64_MAX / 1000 / 2;
}  // namespace

Pacer::Clock::time_point Pacer::Due(int64_t timeUs, Clock::time_point now) {
    // Times come from the source and may sit anywhere in int64_t's range: every difference is
    // checked, and one that does not fit counts as a jump.
    int64_t step = 0;
    const bool jumped = m_base && (__builtin_sub_overflow(timeUs, m_lastUs, &step) ||
                                   step < -kLargestStepBackUs || step > kLargestJumpUs);
    int64_t sinceBase = 0;
    if (!m_base || jumped || __builtin_sub_overflow(timeUs, m_base->timeUs, &sinceBase) ||
        sinceBase > kLargestOffsetUs || sinceBase < -kLargestOffsetUs) {
        m_base = Base{timeUs, now};
        m_lastUs = timeUs;
        return now;
    }
    // A frame a little behind the latest (interleaved audio) keeps the base: due at its own time.
    m_lastUs = std::max(m_lastUs, timeUs);
    return m_base->wall + std::chrono::microseconds(sinceBase);
}

}  // namespace sluice::av
