// Rescanner.h - a thread that runs a scan at an interval until it is stopped; a stop wakes it at
// once, so it never waits out an interval.
#ifndef PLUGINMANAGER_RESCANNER_H
#define PLUGINMANAGER_RESCANNER_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pluginmanager {

class Rescanner {
public:
    Rescanner() = default;
    ~Rescanner() { Stop(); }
    Rescanner(const Rescanner&) = delete;
    Rescanner& operator=(const Rescanner&) = delete;

    // Runs `scan` every `interval`, the first time one interval from now, on a new thread.
    // Throws std::system_error when no thread can be made. Not while a thread runs: Stop first.
    void Start(std::chrono::milliseconds interval, std::function<void()> scan);

    // Wakes the thread and waits for it to end: a scan under way is finished first, no other
    // one starts. Does nothing when there is no thread (never started, or stopped already).
    // Never from the thread itself (see IsScanThread).
    void Stop();

    // True once Stop was asked: a long scan checks it between its steps.
    bool Stopping();

    // For the scan: waits `duration`, or less when Stop is asked; false when it was.
    bool Pause(std::chrono::milliseconds duration);

    // True on the thread that runs the scans.
    bool IsScanThread();

private:
    void Run(std::chrono::milliseconds interval, const std::function<void()>& scan);

    std::mutex m_lock;
    std::condition_variable m_wake;  // a stop
    bool m_stopping = false;         // guarded by m_lock
    std::thread m_thread;            // guarded by m_lock; taken out by the one Stop that joins
    std::thread::id m_id;            // guarded by m_lock; the scan thread's
};

}  // namespace pluginmanager

#endif  // PLUGINMANAGER_RESCANNER_H
