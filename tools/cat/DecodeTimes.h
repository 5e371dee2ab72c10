// DecodeTimes.h - decode times for video that comes in decode order with presentation times
// only, as frames do. A container needs both, rising decode times that never pass the
// presentation time; with B-frames the two orders differ.
#ifndef SLUICE_TOOLS_CAT_DECODETIMES_H
#define SLUICE_TOOLS_CAT_DECODETIMES_H

#include <cstdint>
#include <vector>

namespace sluice::cat {

class DecodeTimes {
public:
    // The most frames, of `pts` in decode order, that come before one and are shown after it:
    // 0 without B-frames, 1 for I P B B ..., more for pyramids.
    static int ReorderDepth(const std::vector<int64_t>& pts);

    // `depth` as ReorderDepth gives it; `frameUs`, a frame's length, spaces the first frames'
    // decode times before the first presentation time.
    DecodeTimes(int depth, int64_t frameUs) : m_depth(depth), m_frameUs(frameUs) {}

    // The decode time of the next frame, shown at `pts`: the smallest of the latest depth + 1
    // presentation times not used yet, and always above the one before.
    int64_t Next(int64_t pts);

private:
    int m_depth;
    int64_t m_frameUs;
    std::vector<int64_t> m_waiting;  // sorted; the smallest goes next
    bool m_started = false;
    int64_t m_last = 0;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_DECODETIMES_H
