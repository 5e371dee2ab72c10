// StopSignal.h - a stream's stop request, which every wait of its reader thread gives way to.
#ifndef SLUICE_AV_STOPSIGNAL_H
#define SLUICE_AV_STOPSIGNAL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sluice::av {

class StopSignal {
public:
    // Raises the signal and wakes any wait. Safe from any thread, any number of times.
    void Raise();
    // Lowers it again, for a stream that is started anew; only while no thread waits.
    void Reset();
    bool Raised() const { return m_raised.load(std::memory_order_acquire); }
    // Sleeps until `deadline` or the signal; returns false when the signal cut it short.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);
    bool WaitFor(std::chrono::milliseconds delay) {
        return WaitUntil(std::chrono::steady_clock::now() + delay);
    }

private:
    std::atomic<bool> m_raised{false};  // read lock-free by FFmpeg's interrupt callback
    std::mutex m_mutex;                 // pairs with m_wake; guards nothing else
    std::condition_variable m_wake;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_STOPSIGNAL_H
