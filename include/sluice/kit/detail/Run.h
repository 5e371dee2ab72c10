// kit/detail/Run.h - what one run of a stream's worker shares between its thread and the
// threads that stop it.
#ifndef SLUICE_KIT_DETAIL_RUN_H
#define SLUICE_KIT_DETAIL_RUN_H

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sluice/kit/detail/WorkerThread.h"

namespace sluice::kit::detail {

// One run of a stream's worker: started by StartWorker, over when its thread has ended.
struct Run {
    std::mutex lock;                    // guards nothing but the wake-ups of `wake`
    std::condition_variable wake;       // stop requests end a Worker's wait
    std::atomic<bool> stopping{false};  // a stop was asked: no frame and no message goes out
    std::atomic<bool> silent{false};    // stopped from inside its own callback: not even STOPPED
    std::atomic<bool> ended{false};     // the body sent its last message (end of stream, error)
    std::atomic<bool> finished{false};  // the body returned: the run ended on its own or stopped
    std::atomic<bool> exited{false};    // the thread touches nothing of the stream any more
    ThreadId thread{};                  // written under the stream's lock before anyone reads it

    void RequestStop() {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        wake.notify_all();
    }
};

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_RUN_H
