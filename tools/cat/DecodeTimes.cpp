// DecodeTimes.cpp - decode order from presentation times, as FFmpeg's muxers once guessed it.
#include "DecodeTimes.h"

#include <algorithm>

namespace sluice::cat {

int DecodeTimes::ReorderDepth(const std::vector<int64_t>& pts) {
    int depth = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        int later = 0;
        for (size_t j = 0; j < i; ++j) {
            later += pts[j] > pts[i] ? 1 : 0;
        }
        depth = std::max(depth, later);
    }
    return depth;
}

int64_t DecodeTimes::Next(int64_t pts) {
    if (m_waiting.empty()) {
        // The first frame decodes `depth` frames before it shows.
        for (int i = m_depth; i >= 1; --i) {
            m_waiting.push_back(pts - i * m_frameUs);
        }
        m_waiting.push_back(pts);
    } else {
        m_waiting.front() = pts;  // the slot of the time used last
        for (size_t i = 0; i + 1 < m_waiting.size() && m_waiting[i] > m_waiting[i + 1]; ++i) {
            std::swap(m_waiting[i], m_waiting[i + 1]);
        }
    }
    int64_t dts = m_waiting.front();
    if (m_started && dts <= m_last) {
        dts = m_last + 1;
    }
    m_started = true;
    m_last = dts;
    return dts;
}

}  // namespace sluice::cat
