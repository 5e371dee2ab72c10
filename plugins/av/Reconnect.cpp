// Reconnect.cpp - the retry schedule.
#include "Reconnect.h"

#include <algorithm>

namespace sluice::av {

// Spends one retry per call; 500 ms capped at 8000 gives 500, 1000, 2000, 4000, 8000.
bool Backoff::Next(std::chrono::milliseconds* delay) {
    if (m_left <= 0) {
        return false;
    }
    --m_left;
    *delay = std::min(m_next, m_max);
    // Capping here keeps repeated doubling from overflowing.
    m_next = std::min(m_next * 2, m_max);
    return true;
}

}  // namespace sluice::av
