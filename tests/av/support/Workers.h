// Workers.h - the threads of a test server (one per connection, per stream), each joined: those
// that ended at the next start, the rest when the server goes. A server that keeps taking
// connections thus holds no more threads than it has work.
#ifndef SLUICE_TESTS_AV_WORKERS_H
#define SLUICE_TESTS_AV_WORKERS_H

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace sluice::avtest {

class Workers {
public:
    Workers() = default;
    ~Workers() { JoinAll(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void Start(std::function<void()> work) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->done) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([work = std::move(work), done] {
                                 work();
                                 *done = true;
                             }),
                             done});
    }

    // Each work must already have been told to end; a work may still start another meanwhile.
    void JoinAll() {
        for (;;) {
            std::list<Worker> threads;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                threads.swap(m_threads);
            }
            if (threads.empty()) {
                return;
            }
            for (Worker& worker : threads) {
                worker.thread.join();
            }
        }
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    std::list<Worker> m_threads;  // guarded by m_lock
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_WORKERS_H
