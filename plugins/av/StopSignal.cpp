// StopSignal.cpp - the stop flag and its interruptible sleep.
#include "StopSignal.h"

namespace sluice::av {

void StopSignal::Raise() {
    {
        // Set under the mutex so that a waiter between its check and its sleep cannot miss it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_raised.store(false, std::memory_order_release);
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_until(lock, deadline, [this] { return Raised(); });
}

}  // namespace sluice::av
