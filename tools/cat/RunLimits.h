// RunLimits.h - --frames and --duration: whether one more frame may be written.
//
// Both count what the output gets: frames written (of the one track, for an elementary stream),
// and media time from the first one written. Used by the thread that writes only.
#ifndef SLUICE_TOOLS_CAT_RUNLIMITS_H
#define SLUICE_TOOLS_CAT_RUNLIMITS_H

#include <cstdint>

namespace sluice::cat {

class RunLimits {
public:
    enum class Verdict { kWrite, kFrameLimit, kDurationLimit };

    // 0 for no frame limit, 0 (or less) for no duration limit.
    RunLimits(uint64_t frameLimit, double durationSeconds);

    // Whether a frame at `timeUs` on the output's timeline may be written. A frame without a
    // time (SLUICE_NO_PTS) is held only to the frame limit.
    Verdict Check(int64_t timeUs) const;

    // A frame at `timeUs` was written.
    void Count(int64_t timeUs);

    // The frame limit is reached: the run is over without waiting for another frame.
    bool FramesSpent() const { return m_frameLimit != 0 && m_frames >= m_frameLimit; }

private:
    const uint64_t m_frameLimit;
    const int64_t m_durationUs;
    uint64_t m_frames = 0;
    bool m_haveOrigin = false;
    int64_t m_originUs = 0;  // the time of the first frame written that had one
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_RUNLIMITS_H
