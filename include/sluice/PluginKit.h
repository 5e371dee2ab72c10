// PluginKit.h - write a Sluice protocol plugin as one C++ class and one macro line.
//
// C++17, header-only. A plugin author derives a class from sluice::kit::Stream, overrides the
// operations the protocol supports and writes, in exactly one source file of the plugin,
//
//     SLUICE_KIT_PLUGIN(MyStream)
//
// which defines the thirteen entry points of SluicePlugin.h with C linkage and default
// visibility. The kit then
//   - makes one MyStream per stream (default-constructed) and maps the plugin's stream handles
//     to them: an unknown or stale handle gives SLUICE_E_INVALID_ARGUMENT, never a crash;
//   - catches every exception at the boundary: std::bad_alloc gives SLUICE_E_NO_MEMORY, any
//     other SLUICE_E_INTERNAL, and a create that throws refuses the stream (handle 0);
//   - answers every operation the class does not override with SLUICE_E_NOT_SUPPORTED;
//   - checks the values of SluiceMedia.h before the class sees them (transport method, PTZ
//     command and ranges, video-effect ranges, `reserved` of StartStream) and packs the result
//     of GetVideoEffect;
//   - counts Sluice_Init and Sluice_Fini, since a library listed under several protocol names
//     is started once per name: the class's optional `static intptr_t PluginInit()` runs at the
//     first start and `static void PluginFini()` at the last stop, which also stops and frees
//     every stream the client left open;
//   - delivers frames and messages through a Worker, a thread per run that keeps the threading
//     rules of SluiceMedia.h: after StopStream or destroy has returned no callback runs or
//     starts, and a callback may stop or destroy its own stream.
//
// The exported entry points call only functions of the kit, never Sluice_* by name: a client
// that links libsluice.so makes the library's Sluice_Init and friends win the symbol lookup.
// Build the plugin with hidden visibility (CMake: CXX_VISIBILITY_PRESET hidden), so that only
// the thirteen entries leave it and the kit's state stays the plugin's own.
#ifndef SLUICE_PLUGINKIT_H
#define SLUICE_PLUGINKIT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "SluiceMedia.h"
#include "SluicePlugin.h"
#include "sluice/kit/Options.h"

namespace sluice::kit {

// The four values of SetVideoEffect / GetVideoEffect, each 0 to 100.
struct VideoEffect {
    int32_t brightness = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t contrast = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t saturation = SLUICE_VIDEO_EFFECT_NEUTRAL;
    int32_t hue = SLUICE_VIDEO_EFFECT_NEUTRAL;
};

class Stream;

namespace detail {

// One run of a stream's worker: started by StartWorker, over when its thread has ended.
struct Run {
    std::mutex lock;                    // guards nothing but the wake-ups of `wake`
    std::condition_variable wake;       // stop requests end a Worker's wait
    std::atomic<bool> stopping{false};  // a stop was asked: no frame and no message goes out
    std::atomic<bool> silent{false};    // stopped from inside its own callback: not even STOPPED
    std::atomic<bool> finished{false};  // the body returned: the run ended on its own or stopped
    std::atomic<bool> exited{false};    // the thread touches nothing of the stream any more
    std::thread::id thread;             // written under the stream's lock before anyone reads it

    void RequestStop() {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        wake.notify_all();
    }
};

// Threads that could not be joined where their run ended, because the run ended on the thread
// itself (a callback destroyed its stream, or stopped and restarted it). They are joined later:
// when another orphan arrives after they exited, at the plugin's last stop, at unload.
class Reaper {
public:
    ~Reaper() { JoinAll(); }

    void Adopt(std::thread thread, std::shared_ptr<Run> run) {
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
            if (orphan.thread.get_id() == std::this_thread::get_id()) {
                orphan.thread.detach();
            } else {
                orphan.thread.join();
            }
        }
    }

private:
    struct Orphan {
        std::thread thread;
        std::shared_ptr<Run> run;
    };
    std::mutex m_lock;
    std::list<Orphan> m_orphans;  // guarded by m_lock
};

class Module;

}  // namespace detail

// ---- Worker ---------------------------------------------------------------------------------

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

// ---- Stream ---------------------------------------------------------------------------------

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
            if (m_thread.get_id() == std::this_thread::get_id() && m_reaper != nullptr) {
                m_reaper->Adopt(std::move(m_thread), m_run);
            } else if (m_thread.get_id() == std::this_thread::get_id()) {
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

    // Starts a run: a new thread sends SLUICE_MSG_STARTED, runs `body` until it returns, and
    // then sends SLUICE_MSG_STOPPED. SLUICE_E_STATE while a run is going on, or when called
    // from a callback of a run that another thread is stopping right now.
    intptr_t StartWorker(Body body) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_run != nullptr && !m_run->stopping && !m_run->finished) {
                return SLUICE_E_STATE;
            }
            if (m_joining) {
                if (m_joiningThread == std::this_thread::get_id()) {
                    return SLUICE_E_STATE;  // waiting here would wait for ourselves
                }
                m_joined.wait(lock);
                continue;
            }
            if (!m_thread.joinable()) {
                break;
            }
            if (m_thread.get_id() == std::this_thread::get_id()) {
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
        m_thread = std::thread([self, run, body = std::move(body)]() mutable {
            self->RunBody(run, body);
            body = nullptr;  // the body's captures may hold the stream too
            self.reset();    // may free the stream, on this thread
            run->exited = true;
        });
        run->thread = m_thread.get_id();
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
        if (m_run->thread == std::this_thread::get_id()) {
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
        std::thread thread = std::move(m_thread);
        m_joining = true;
        m_joiningThread = thread.get_id();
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
    std::thread m_thread;                               // guarded by m_lock; m_run's thread
    bool m_joining = false;                             // guarded by m_lock
    std::thread::id m_joiningThread;                    // guarded by m_lock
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
    m_stream.SendMessage(code, detail);
}

namespace detail {

// Runs `body`; an exception becomes a SLUICE_E_* result, so none crosses the C boundary.
template <typename Body>
intptr_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SLUICE_E_NO_MEMORY;
    } catch (...) {
        return SLUICE_E_INTERNAL;
    }
}

inline bool InRange(intptr_t value, intptr_t min, intptr_t max) {
    return value >= min && value <= max;
}

// The PTZ values that SluiceMedia.h allows for `command`.
inline bool ValidPtz(intptr_t command, intptr_t speed, intptr_t pan, intptr_t tilt, intptr_t zoom) {
    if (!InRange(command, 0, SLUICE_PTZ_COMMAND_MAX) || !InRange(speed, 0, SLUICE_PTZ_SPEED_MAX)) {
        return false;
    }
    switch (command) {
        case SLUICE_PTZ_ABSOLUTE:
            return InRange(pan, -SLUICE_PTZ_PAN_MAX, SLUICE_PTZ_PAN_MAX) &&
                   InRange(tilt, -SLUICE_PTZ_TILT_MAX, SLUICE_PTZ_TILT_MAX) &&
                   InRange(zoom, 0, SLUICE_PTZ_ZOOM_MAX);
        case SLUICE_PTZ_RELATIVE:
            return InRange(pan, -2 * SLUICE_PTZ_PAN_MAX, 2 * SLUICE_PTZ_PAN_MAX) &&
                   InRange(tilt, -2 * SLUICE_PTZ_TILT_MAX, 2 * SLUICE_PTZ_TILT_MAX) &&
                   InRange(zoom, -SLUICE_PTZ_ZOOM_MAX, SLUICE_PTZ_ZOOM_MAX);
        case SLUICE_PTZ_GOTO_PRESET:
        case SLUICE_PTZ_SET_PRESET:
            return InRange(pan, 1, SLUICE_PTZ_PRESET_MAX);
        default:
            return true;  // continuous moves ignore pan, tilt and zoom
    }
}

inline bool ValidEffect(const VideoEffect& e) {
    const auto ok = [](int32_t v) {
        return v >= SLUICE_VIDEO_EFFECT_MIN && v <= SLUICE_VIDEO_EFFECT_MAX;
    };
    return ok(e.brightness) && ok(e.contrast) && ok(e.saturation) && ok(e.hue);
}

template <typename T, typename = void>
struct HasPluginInit : std::false_type {};
template <typename T>
struct HasPluginInit<T, std::void_t<decltype(T::PluginInit())>> : std::true_type {};
template <typename T, typename = void>
struct HasPluginFini : std::false_type {};
template <typename T>
struct HasPluginFini<T, std::void_t<decltype(T::PluginFini())>> : std::true_type {};

// The state behind one plugin's entry points: the start count, the handle map, the reaper.
// SLUICE_KIT_PLUGIN makes one, with internal linkage, in the plugin's own source file.
class Module {
public:
    using Factory = std::shared_ptr<Stream> (*)();
    using InitHook = intptr_t (*)();
    using FiniHook = void (*)();

    Module(Factory factory, InitHook init, FiniHook fini)
        : m_factory(factory), m_initHook(init), m_finiHook(fini) {}

    // At unload: whatever the client left open is stopped before the code goes away.
    ~Module() { ShutDown(); }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Counted: only the first start runs the class's PluginInit. A failed PluginInit leaves the
    // plugin stopped, so that it then refuses every stream.
    intptr_t Init() {
        return Guarded([&]() -> intptr_t {
            std::lock_guard<std::mutex> control(m_control);
            if (AddStart(+1) > 1) {
                return SLUICE_OK;
            }
            const intptr_t result = m_initHook != nullptr ? m_initHook() : SLUICE_OK;
            if (result != SLUICE_OK) {
                AddStart(-1);
            }
            return result;
        });
    }

    // Balances one Init; the last one stops every stream left open and runs PluginFini. A stop
    // without a start does nothing.
    intptr_t Fini() {
        return Guarded([&]() -> intptr_t {
            std::lock_guard<std::mutex> control(m_control);
            if (Starts() == 0 || AddStart(-1) > 0) {
                return SLUICE_OK;
            }
            ShutDown();
            if (m_finiHook != nullptr) {
                m_finiHook();
            }
            return SLUICE_OK;
        });
    }

    // A new stream's handle, or 0 when the plugin is not started or the class's constructor
    // threw.
    StreamHandle Create() {
        const intptr_t result = Guarded([&]() -> intptr_t {
            if (Starts() == 0) {
                return 0;
            }
            std::shared_ptr<Stream> stream = m_factory();
            stream->m_reaper = &m_reaper;
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_starts == 0) {
                return 0;  // the last stop came in meanwhile
            }
            const StreamHandle handle = m_nextHandle++;
            m_streams.emplace(handle, std::move(stream));
            return handle;
        });
        return result > 0 ? result : 0;
    }

    // Stops the stream and lets it go. From inside one of the stream's callbacks, the stream
    // lives on until that callback has returned and its thread has let go of it.
    intptr_t Destroy(StreamHandle handle) {
        return Guarded([&]() -> intptr_t {
            std::shared_ptr<Stream> stream = Take(handle);
            if (stream == nullptr) {
                return SLUICE_E_INVALID_ARGUMENT;
            }
            Close(*stream);
            return SLUICE_OK;
        });
    }

    // Runs `op` on the stream of `handle`; SLUICE_E_INVALID_ARGUMENT for an unknown handle.
    template <typename Op>
    intptr_t With(StreamHandle handle, Op&& op) {
        return Guarded([&]() -> intptr_t {
            std::shared_ptr<Stream> stream = Find(handle);
            if (stream == nullptr) {
                return SLUICE_E_INVALID_ARGUMENT;
            }
            return op(*stream);
        });
    }

    intptr_t StartStream(StreamHandle handle, intptr_t url, intptr_t options, intptr_t reserved) {
        if (url == 0 || reserved != 0) {
            return SLUICE_E_INVALID_ARGUMENT;
        }
        return With(handle, [&](Stream& s) {
            const char* text = reinterpret_cast<const char*>(options);
            return s.Start(reinterpret_cast<const char*>(url), text != nullptr ? text : "");
        });
    }

    intptr_t StopStream(StreamHandle handle) {
        return With(handle, [](Stream& s) { return s.Stop(); });
    }

    intptr_t SetDataCallBack(StreamHandle handle, intptr_t callback, intptr_t user) {
        return With(handle, [&](Stream& s) {
            s.SetDataCallback(reinterpret_cast<SluiceDataCallback>(callback), user);
            return intptr_t{SLUICE_OK};
        });
    }

    intptr_t SetMsgCallBack(StreamHandle handle, intptr_t callback, intptr_t user) {
        return With(handle, [&](Stream& s) {
            s.SetMessageCallback(reinterpret_cast<SluiceMessageCallback>(callback), user);
            return intptr_t{SLUICE_OK};
        });
    }

    intptr_t SetTransMethod(StreamHandle handle, intptr_t method) {
        return With(handle, [&](Stream& s) -> intptr_t {
            if (!InRange(method, SLUICE_TRANS_AUTO, SLUICE_TRANS_HTTP)) {
                return SLUICE_E_INVALID_ARGUMENT;
            }
            return s.SetTransMethod(static_cast<int32_t>(method));
        });
    }

    intptr_t ForceIFrame(StreamHandle handle) {
        return With(handle, [](Stream& s) { return s.ForceIFrame(); });
    }

    intptr_t PTZControl(StreamHandle handle, intptr_t command, intptr_t speed, intptr_t pan,
                        intptr_t tilt, intptr_t zoom) {
        const bool valid = ValidPtz(command, speed, pan, tilt, zoom);
        return With(handle, [&](Stream& s) -> intptr_t {
            if (!valid) {
                return SLUICE_E_INVALID_ARGUMENT;
            }
            return s.PTZControl(static_cast<int32_t>(command), static_cast<int32_t>(speed),
                                static_cast<int32_t>(pan), static_cast<int32_t>(tilt),
                                static_cast<int32_t>(zoom));
        });
    }

    intptr_t GetVideoEffect(StreamHandle handle) {
        return With(handle, [](Stream& s) -> intptr_t {
            VideoEffect e;
            const intptr_t result = s.GetVideoEffect(&e);
            if (result != SLUICE_OK) {
                return result < 0 ? result : SLUICE_E_INTERNAL;
            }
            if (!ValidEffect(e)) {
                return SLUICE_E_INTERNAL;  // a packed result must not be mistaken for another
            }
            return SLUICE_VIDEO_EFFECT_PACK(e.brightness, e.contrast, e.saturation, e.hue);
        });
    }

    intptr_t SetVideoEffect(StreamHandle handle, intptr_t brightness, intptr_t contrast,
                            intptr_t saturation, intptr_t hue) {
        const auto fits = [](intptr_t v) {
            return InRange(v, SLUICE_VIDEO_EFFECT_MIN, SLUICE_VIDEO_EFFECT_MAX);
        };
        const bool valid = fits(brightness) && fits(contrast) && fits(saturation) && fits(hue);
        return With(handle, [&](Stream& s) -> intptr_t {
            if (!valid) {
                return SLUICE_E_INVALID_ARGUMENT;
            }
            VideoEffect e;
            e.brightness = static_cast<int32_t>(brightness);
            e.contrast = static_cast<int32_t>(contrast);
            e.saturation = static_cast<int32_t>(saturation);
            e.hue = static_cast<int32_t>(hue);
            return s.SetVideoEffect(e);
        });
    }

private:
    int64_t Starts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_starts;
    }

    int64_t AddStart(int64_t delta) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_starts += delta;
        return m_starts;
    }

    std::shared_ptr<Stream> Find(StreamHandle handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_streams.find(handle);
        return it != m_streams.end() ? it->second : nullptr;
    }

    std::shared_ptr<Stream> Take(StreamHandle handle) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_streams.find(handle);
        if (it == m_streams.end()) {
            return nullptr;
        }
        std::shared_ptr<Stream> stream = std::move(it->second);
        m_streams.erase(it);
        return stream;
    }

    // The class's own Stop first (it may release what the worker waits on), then the kit's.
    static void Close(Stream& stream) noexcept {
        try {
            stream.Stop();
        } catch (...) {
            // The worker is stopped below all the same.
        }
        stream.StopWorker();
    }

    // Stops and frees every stream, then waits for threads that ended their own runs.
    void ShutDown() noexcept {
        std::map<StreamHandle, std::shared_ptr<Stream>> streams;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            streams.swap(m_streams);
        }
        for (auto& entry : streams) {
            Close(*entry.second);
        }
        streams.clear();
        m_reaper.JoinAll();
    }

    const Factory m_factory;
    const InitHook m_initHook;
    const FiniHook m_finiHook;
    std::mutex m_control;  // makes Init and Fini one at a time; taken before m_lock, never after
    std::mutex m_lock;     // guards m_starts, m_nextHandle and m_streams; held for map work only
    int64_t m_starts = 0;
    StreamHandle m_nextHandle = 1;  // handles are never reused, so a stale one stays unknown
    std::map<StreamHandle, std::shared_ptr<Stream>> m_streams;
    Reaper m_reaper;
};

template <typename T>
Module::InitHook InitHookOf() {
    if constexpr (HasPluginInit<T>::value) {
        return [] { return static_cast<intptr_t>(T::PluginInit()); };
    } else {
        return nullptr;
    }
}

template <typename T>
Module::FiniHook FiniHookOf() {
    if constexpr (HasPluginFini<T>::value) {
        return [] { T::PluginFini(); };
    } else {
        return nullptr;
    }
}

template <typename T>
std::shared_ptr<Stream> MakeStream() {
    static_assert(std::is_base_of_v<Stream, T>,
                  "a kit plugin's class derives from sluice::kit::Stream");
    return std::make_shared<T>();
}

}  // namespace detail
}  // namespace sluice::kit

// Defines the thirteen entry points for the stream class `StreamClass`. Use once per plugin, at
// namespace scope, in one source file.
#define SLUICE_KIT_PLUGIN(StreamClass)                                                             \
    namespace {                                                                                    \
    ::sluice::kit::detail::Module sluiceKitModule(                                                 \
        &::sluice::kit::detail::MakeStream<StreamClass>,                                           \
        ::sluice::kit::detail::InitHookOf<StreamClass>(),                                          \
        ::sluice::kit::detail::FiniHookOf<StreamClass>());                                         \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {                                              \
        return sluiceKitModule.Init();                                                             \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {                                              \
        return sluiceKitModule.Fini();                                                             \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {                                \
        return sluiceKitModule.Create();                                                           \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {                         \
        return sluiceKitModule.Destroy(h);                                                         \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t a, intptr_t b,       \
                                                     intptr_t c) {                                 \
        return sluiceKitModule.StartStream(h, a, b, c);                                            \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {                              \
        return sluiceKitModule.StopStream(h);                                                      \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t a, intptr_t b) { \
        return sluiceKitModule.SetDataCallBack(h, a, b);                                           \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t a, intptr_t b) {  \
        return sluiceKitModule.SetMsgCallBack(h, a, b);                                            \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t a) {              \
        return sluiceKitModule.SetTransMethod(h, a);                                               \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {                             \
        return sluiceKitModule.ForceIFrame(h);                                                     \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_PTZControl(StreamHandle h, intptr_t a, intptr_t b,        \
                                                    intptr_t c, intptr_t d, intptr_t e) {          \
        return sluiceKitModule.PTZControl(h, a, b, c, d, e);                                       \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_GetVideoEffect(StreamHandle h) {                          \
        return sluiceKitModule.GetVideoEffect(h);                                                  \
    }                                                                                              \
    SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetVideoEffect(StreamHandle h, intptr_t a, intptr_t b,    \
                                                        intptr_t c, intptr_t d) {                  \
        return sluiceKitModule.SetVideoEffect(h, a, b, c, d);                                      \
    }                                                                                              \
    static_assert(true, "SLUICE_KIT_PLUGIN ends with a semicolon")

#endif  // SLUICE_PLUGINKIT_H
