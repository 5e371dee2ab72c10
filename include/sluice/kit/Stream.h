// kit/Stream.h - the class a plugin derives its streams from, and the Worker its runs get.
//
// A Stream answers SLUICE_E_NOT_SUPPORTED for every operation it does not override. Its
// StartWorker runs a body on a thread of its own, between SLUICE_MSG_STARTED and
// SLUICE_MSG_STOPPED, and StopWorker ends it so that the threading rules of SluiceMedia.h hold:
// after StopStream or destroy has returned no callback runs or starts, and a callback may stop,
// restart or destroy its own stream. The thread's stack is kWorkerStackSize unless StartWorker is
// told otherwise.
#ifndef SLUICE_KIT_STREAM_H
#define SLUICE_KIT_STREAM_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "sluice/SluiceMedia.h"
#include "sluice/kit/VideoEffect.h"
#include "sluice/kit/detail/Reaper.h"
#include "sluice/kit/detail/Run.h"
#include "sluice/kit/detail/StartRefusal.h"
#include "sluice/kit/detail/WorkerThread.h"

namespace sluice::kit {

// The stack of a worker's thread: what the body and everything it calls may use. 512 KiB is
// more than ten times what the av plugin's worker touches while FFmpeg opens, probes (decoding
// 1080p H.264) and reads a stream; the system's default for a thread is 8 MiB of address space
// on Linux (1 MiB on Windows). Only the pages a thread touches take memory, so the choice sets
// address space, not resident memory: a thousand streams reserve 512 MiB, not 8 GiB. A body
// that needs more passes its size to StartWorker.
inline constexpr size_t kWorkerStackSize = 512 * 1024;

class Stream;

namespace detail {
class Module;
}  // namespace detail

// What the body of a run gets: pacing that ends at a stop, and the way out to the client. Use it
// only on the run's own thread, inside the body.
class Worker {
public:
    // False once a stop was asked; the body should then return soon.
    bool Running() const { return !m_run->stopping; }

    // Sleeps until `deadline` or a stop, whichever comes first; gives Running().
    template <typename Clock, typename Duration>
    bool WaitUntil(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> lock(m_run->lock);
        m_run->wake.wait_until(lock, deadline, [this] { return m_run->stopping.load(); });
        return !m_run->stopping;
    }

    template <typename Rep, typename Period>
    bool WaitFor(const std::chrono::duration<Rep, Period>& duration) {
        return WaitUntil(std::chrono::steady_clock::now() + duration);
    }

    // Hands `frame` to the client's data callback, with `size` filled in. Dropped once a stop
    // was asked or when no callback is set.
    inline void Deliver(SluiceFrame frame);

    // Hands a SLUICE_MSG_* to the client's message callback; dropped like Deliver. STARTED and
    // STOPPED are sent by the kit itself.
    inline void Notify(int32_t code, intptr_t detail);

private:
    friend class Stream;
    Worker(Stream& stream, std::shared_ptr<detail::Run> run)
        : m_stream(stream), m_run(std::move(run)) {}

    Stream& m_stream;
    std::shared_ptr<detail::Run> m_run;
};

// One stream of the plugin. Override what the protocol supports; every operation gives 0 or a
// negative SLUICE_E_* code. Operations may be called from several client threads at once, so
// state shared with the worker needs its own guard (or atomics).
class Stream : public std::enable_shared_from_this<Stream> {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual ~Stream() {
        // Only the run's own thread can get here with its thread still joinable (it held the
        // last reference): it cannot join itself, so the reaper takes it.
        if (m_thread.joinable()) {
            if (m_thread.IsCurrent() && m_reaper != nullptr) {
                m_reaper->Adopt(std::move(m_thread), m_run);
            } else if (m_thread.IsCurrent()) {
                m_thread.detach();
            } else {
                m_thread.join();
            }
        }
    }

    // StartStream(url, options, 0); url is never null, options never null (maybe empty).
    // Usually parses the options and calls StartWorker.
    virtual intptr_t Start(const char* /*url*/, const char* /*options*/) {
        return SLUICE_E_NOT_SUPPORTED;
    }

    // StopStream. An override must end with StopWorker() when it uses a worker.
    virtual intptr_t Stop() { return StopWorker(); }

    // SetTransMethod, with a SLUICE_TRANS_* value.
    virtual intptr_t SetTransMethod(int32_t /*method*/) { return SLUICE_E_NOT_SUPPORTED; }

    virtual intptr_t ForceIFrame() { return SLUICE_E_NOT_SUPPORTED; }

    // PTZControl, with values already checked against the ranges of SluiceMedia.h.
    virtual intptr_t PTZControl(int32_t /*command*/, int32_t /*speed*/, int32_t /*pan*/,
                                int32_t /*tilt*/, int32_t /*zoom*/) {
        return SLUICE_E_NOT_SUPPORTED;
    }

    // GetVideoEffect: fill `effect` and give 0; the kit packs it.
    virtual intptr_t GetVideoEffect(VideoEffect* /*effect*/) { return SLUICE_E_NOT_SUPPORTED; }

    // SetVideoEffect, with every value already checked to be 0 to 100.
    virtual intptr_t SetVideoEffect(const VideoEffect& /*effect*/) {
        return SLUICE_E_NOT_SUPPORTED;
    }

protected:
    using Body = std::function<void(Worker&)>;

    // For Start: refuses the start with SLUICE_E_INVALID_ARGUMENT, and `text` (one line naming
    // what is wrong and what would do, as the option reader's errors do) goes to the client's
    // message callback as SLUICE_MSG_START_REFUSED once Start has returned. The option reader
    // and OptionTable::Read do this by themselves.
    static intptr_t Refuse(std::string_view text) {
        detail::RecordStartRefusal(text);
        return SLUICE_E_INVALID_ARGUMENT;
    }

    // Starts a run: a new thread (with a stack of `stackSize` bytes) sends SLUICE_MSG_STARTED,
    // runs `body` until it returns, and then sends SLUICE_MSG_STOPPED. SLUICE_E_STATE while a run
    // is going on, or when called from a callback of a run that another thread is stopping right
    // now. A run that ended on its own (its end of stream or error sent) counts as over: the stream
    // starts again at once, from another thread (after the old run's last message) or from that
    // message's own callback (then the old run sends nothing more, not even STOPPED).
    intptr_t StartWorker(Body body, size_t stackSize = kWorkerStackSize) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_run != nullptr && !m_run->stopping && !m_run->finished) {
                if (!m_run->ended) {
                    return SLUICE_E_STATE;
                }
                if (detail::IsCurrentThread(m_run->thread)) {
                    m_run->RequestStop();
                    m_run->silent = true;
                }
            }
            if (m_joining) {
                if (detail::IsCurrentThread(m_joiningThread)) {
                    return SLUICE_E_STATE;  // waiting here would wait for ourselves
                }
                m_joined.wait(lock);
                continue;
            }
            if (!m_thread.joinable()) {
                break;
            }
            if (m_thread.IsCurrent()) {
                // Restarted from a callback of the previous run: that thread is this one.
                if (m_reaper != nullptr) {
                    m_reaper->Adopt(std::move(m_thread), m_run);
                } else {
                    m_thread.detach();
                }
                break;
            }
            JoinLocked(lock);  // the previous run ended: collect its thread first
        }
        auto run = std::make_shared<detail::Run>();
        std::shared_ptr<Stream> self = shared_from_this();
        m_thread = detail::WorkerThread(stackSize, [self, run, body = std::move(body)]() mutable {
            self->RunBody(run, body);
            body = nullptr;  // the body's captures may hold the stream too
            self.reset();    // may free the stream, on this thread
            run->exited = true;
        });
        run->thread = m_thread.Id();
        m_run = std::move(run);
        return SLUICE_OK;
    }

    // Stops the current run, if any, and gives 0. From another thread it waits until the run's
    // thread has ended; from a callback of the run itself it only asks, and the run ends when
    // the callback returns. Either way no callback of the run starts after it returns.
    intptr_t StopWorker() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_run == nullptr) {
            return SLUICE_OK;
        }
        m_run->RequestStop();
        if (detail::IsCurrentThread(m_run->thread)) {
            m_run->silent = true;
            return SLUICE_OK;
        }
        while (m_joining) {
            m_joined.wait(lock);  // another caller joins: its return is ours
        }
        if (m_thread.joinable()) {
            JoinLocked(lock);
        }
        return SLUICE_OK;
    }

private:
    friend class Worker;
    friend class detail::Module;

    // Joins m_thread with the lock released; other callers wait on m_joined meanwhile.
    void JoinLocked(std::unique_lock<std::mutex>& lock) {
        detail::WorkerThread thread = std::move(m_thread);
        m_joining = true;
        m_joiningThread = thread.Id();
        lock.unlock();
        thread.join();
        lock.lock();
        m_joining = false;
        m_joined.notify_all();
    }

    void RunBody(const std::shared_ptr<detail::Run>& run, Body& body) {
        Worker worker(*this, run);
        // STARTED and STOPPED bracket every run, also one stopped before it got going.
        SendMessage(SLUICE_MSG_STARTED, 0);
        try {
            body(worker);
        } catch (const std::bad_alloc&) {
            worker.Notify(SLUICE_MSG_ERROR, SLUICE_E_NO_MEMORY);
        } catch (...) {
            worker.Notify(SLUICE_MSG_ERROR, SLUICE_E_INTERNAL);
        }
        run->finished = true;
        if (!run->silent) {
            SendMessage(SLUICE_MSG_STOPPED, 0);  // also after a stop from another thread
        }
    }

    void SetDataCallback(SluiceDataCallback callback, intptr_t user) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_dataCallback = callback;
        m_dataUser = user;
    }

    void SetMessageCallback(SluiceMessageCallback callback, intptr_t user) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messageCallback = callback;
        m_messageUser = user;
    }

    // Callbacks are copied under the lock and called without it: they may call back in.
    void SendFrame(const SluiceFrame& frame) {
        std::unique_lock<std::mutex> lock(m_lock);
        SluiceDataCallback callback = m_dataCallback;
        intptr_t user = m_dataUser;
        lock.unlock();
        if (callback != nullptr) {
            callback(user, &frame);
        }
    }

    void SendMessage(int32_t code, intptr_t detail) {
        std::unique_lock<std::mutex> lock(m_lock);
        SluiceMessageCallback callback = m_messageCallback;
        intptr_t user = m_messageUser;
        lock.unlock();
        if (callback != nullptr) {
            callback(user, code, detail);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_joined;                   // signalled when a join ends
    std::shared_ptr<detail::Run> m_run;                 // guarded by m_lock; the latest run
    detail::WorkerThread m_thread;                      // guarded by m_lock; m_run's thread
    bool m_joining = false;                             // guarded by m_lock
    detail::ThreadId m_joiningThread{};                 // guarded by m_lock; while m_joining
    SluiceDataCallback m_dataCallback = nullptr;        // guarded by m_lock
    intptr_t m_dataUser = 0;                            // guarded by m_lock
    SluiceMessageCallback m_messageCallback = nullptr;  // guarded by m_lock
    intptr_t m_messageUser = 0;                         // guarded by m_lock
    detail::Reaper* m_reaper = nullptr;                 // set once, before the stream is shared
};

inline void Worker::Deliver(SluiceFrame frame) {
    if (m_run->stopping) {
        return;
    }
    frame.size = sizeof(SluiceFrame);
    m_stream.SendFrame(frame);
}

inline void Worker::Notify(int32_t code, intptr_t detail) {
    if (m_run->stopping) {
        return;
    }
    if (code == SLUICE_MSG_END_OF_STREAM || code == SLUICE_MSG_ERROR) {
        m_run->ended = true;  // before the callback, which may start the stream again
    }
    m_stream.SendMessage(code, detail);
}

}  // namespace sluice::kit

#endif  // SLUICE_KIT_STREAM_H
