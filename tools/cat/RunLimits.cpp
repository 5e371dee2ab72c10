// RunLimits.cpp - the frame and media-time limits.
#include "RunLimits.h"

#include <cmath>

#include "sluice/SluiceMedia.h"

namespace sluice::cat {

RunLimits::RunLimits(uint64_t frameLimit, double durationSeconds)
    : m_frameLimit(frameLimit),
      m_durationUs(durationSeconds > 0 ? static_cast<int64_t>(std::llround(durationSeconds * 1e6))
                                       : 0) {}

RunLimits::Verdict RunLimits::Check(int64_t timeUs) const {
    if (m_frameLimit != 0 && m_frames >= m_frameLimit) {
        return Verdict::kFrameLimit;
    }
    // A frame that starts at the limit already lies beyond it: 2 s of 25 fps are 50 frames.
    if (m_durationUs != 0 && m_haveOrigin && timeUs != SLUICE_NO_PTS &&
        timeUs - m_originUs >= m_durationUs) {
        return Verdict::kDurationLimit;
    }
    return Verdict::kWrite;
}

void RunLimits::Count(int64_t timeUs) {
    m_frames += 1;
    if (!m_haveOrigin && timeUs != SLUICE_NO_PTS) {
        m_haveOrigin = true;
        m_originUs = timeUs;
    }
}

}  // namespace sluice::cat
