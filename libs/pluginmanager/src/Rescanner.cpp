// Rescanner.cpp - the wait on a condition variable, not a sleep: a stop ends it at once.
#include "Rescanner.h"

#include <utility>

namespace pluginmanager {

void Rescanner::Start(std::chrono::milliseconds interval, std::function<void()> scan) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = false;
    m_thread = std::thread([this, interval, scan = std::move(scan)] { Run(interval, scan); });
    m_id = m_thread.get_id();
}

void Rescanner::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) {
        thread.join();
        // A later thread may get the same id.
        std::lock_guard<std::mutex> guard(m_lock);
        m_id = std::thread::id();
    }
}

bool Rescanner::Stopping() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stopping;
}

bool Rescanner::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopping; });
}

bool Rescanner::IsScanThread() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_id != std::thread::id() && m_id == std::this_thread::get_id();
}

void Rescanner::Run(std::chrono::milliseconds interval, const std::function<void()>& scan) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        const auto due = std::chrono::steady_clock::now() + interval;
        if (m_wake.wait_until(lock, due, [this] { return m_stopping; })) {
            return;
        }
        lock.unlock();  // the scan calls handlers, which may ask IsScanThread or Stopping
        scan();
        lock.lock();
    }
}

}  // namespace pluginmanager
