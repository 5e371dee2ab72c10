// Reconnect.h - how long a dropped live stream waits before each retry.
#ifndef SLUICE_AV_RECONNECT_H
#define SLUICE_AV_RECONNECT_H

#include <chrono>

namespace sluice::av {

// Retries 1..count wait first, second, ... delays that double from `initial` up to `max`.
class Backoff {
public:
    Backoff(int count, std::chrono::milliseconds initial, std::chrono::milliseconds max)
        : m_left(count), m_next(initial), m_max(max) {}

    // The wait before the next retry in `*delay`, or false when no retry is left.
    bool Next(std::chrono::milliseconds* delay);

private:
    int m_left;
    std::chrono::milliseconds m_next;
    std::chrono::milliseconds m_max;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_RECONNECT_H
