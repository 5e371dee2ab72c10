// Pacer.h - when a file's frame is due, so that a file plays at the media's own rate.
#ifndef SLUICE_AV_PACER_H
#define SLUICE_AV_PACER_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace sluice::av {

class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // The moment the frame at `timeUs` is due, given that it is `now`. The first frame, and any
    // frame whose time jumps back or more than a few seconds ahead, is due at once and starts a
    // new timeline: a seek or a damaged time stamp must not stall the stream. Any int64_t time
    // is taken, INT64_MAX included.
    Clock::time_point Due(int64_t timeUs, Clock::time_point now);

    // Forgets the timeline, after a seek or a loop.
    void Reset() { m_base.reset(); }

private:
    struct Base {
        int64_t timeUs;
        Clock::time_point wall;
    };
    std::optional<Base> m_base;
    int64_t m_lastUs = 0;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_PACER_H
