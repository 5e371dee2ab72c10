// kit/detail/Reaper.h - joins the worker threads that could not be joined where their run ended.
#ifndef SLUICE_KIT_DETAIL_REAPER_H
#define SLUICE_KIT_DETAIL_REAPER_H

#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "sluice/kit/detail/Run.h"
#include "sluice/kit/detail/WorkerThread.h"

namespace sluice::kit::detail {

// Threads that could not be joined where their run ended, because the run ended on the thread
// itself (a callback destroyed its stream, or stopped and restarted it). They are joined later:
// when another orphan arrives after they exited, at the plugin's last stop, at unload.
class Reaper {
public:
    ~Reaper() { JoinAll(); }

    void Adopt(WorkerThread thread, std::shared_ptr<Run> run) {
        std::list<Orphan> exited;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto it = m_orphans.begin(); it != m_orphans.end();) {
                auto next = std::next(it);
                if (it->run->exited) {
                    exited.splice(exited.end(), m_orphans, it);
                }
                it = next;
            }
            m_orphans.push_back(Orphan{std::move(thread), std::move(run)});
        }
        for (Orphan& orphan : exited) {
            orphan.thread.join();  // quick: the thread is past its last step
        }
    }

    // Waits for every orphan except the calling thread, which can only be let go.
    void JoinAll() {
        std::list<Orphan> orphans;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            orphans.swap(m_orphans);
        }
        for (Orphan& orphan : orphans) {
            if (orphan.thread.IsCurrent()) {
                orphan.thread.detach();
            } else {
                orphan.thread.join();
            }
        }
    }

private:
    struct Orphan {
        WorkerThread thread;
        std::shared_ptr<Run> run;
    };
    std::mutex m_lock;
    std::list<Orphan> m_orphans;  // guarded by m_lock
};

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_REAPER_H
