// kit/detail/Module.h - the state behind one plugin's entry points and what each entry does.
#ifndef SLUICE_KIT_DETAIL_MODULE_H
#define SLUICE_KIT_DETAIL_MODULE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "sluice/SluiceMedia.h"
#include "sluice/SluicePlugin.h"
#include "sluice/kit/Stream.h"
#include "sluice/kit/VideoEffect.h"
#include "sluice/kit/detail/Checks.h"
#include "sluice/kit/detail/Guarded.h"
#include "sluice/kit/detail/Reaper.h"
#include "sluice/kit/detail/StartRefusal.h"

namespace sluice::kit::detail {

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

    // Counted, every call alike: the library balances each Sluice_Init with one Sluice_Fini
    // whatever it gave, and a library listed under several names is started once per name. The
    // class's PluginInit runs at the first start, and at later ones for as long as it has not
    // succeeded; until it has, the plugin refuses every stream.
    intptr_t Init() {
        return Guarded([&]() -> intptr_t {
            std::lock_guard<std::mutex> control(m_control);
            AddStart(+1);
            if (Running()) {
                return SLUICE_OK;
            }
            const intptr_t result = m_initHook != nullptr ? m_initHook() : SLUICE_OK;
            if (result == SLUICE_OK) {
                SetRunning(true);
            }
            return result;
        });
    }

    // Balances one Init; the last one stops every stream left open and runs PluginFini, if
    // PluginInit had succeeded. A stop without a start does nothing.
    intptr_t Fini() {
        return Guarded([&]() -> intptr_t {
            std::lock_guard<std::mutex> control(m_control);
            if (Starts() == 0 || AddStart(-1) > 0 || !Running()) {
                return SLUICE_OK;
            }
            SetRunning(false);  // no create gets in from here on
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
            if (!Running()) {
                return 0;
            }
            std::shared_ptr<Stream> stream = m_factory();
            stream->m_reaper = &m_reaper;
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_running) {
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
            ClearStartRefusal();
            const intptr_t result =
                s.Start(reinterpret_cast<const char*>(url), text != nullptr ? text : "");
            if (result != SLUICE_OK && g_startRefusal.pending) {
                SendStartRefusal(s);
            }
            return result;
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

    bool Running() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_running;
    }

    void SetRunning(bool running) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = running;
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

    // The reason the option reader (or the class's Refuse) kept, to the client's message
    // callback, on the caller's thread. A copy: the callback may start a stream again, which
    // clears the kept one.
    static void SendStartRefusal(Stream& stream) {
        char text[sizeof g_startRefusal.text];
        std::memcpy(text, g_startRefusal.text, sizeof text);
        ClearStartRefusal();
        stream.SendMessage(SLUICE_MSG_START_REFUSED, reinterpret_cast<intptr_t>(text));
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
    std::mutex m_control;    // makes Init and Fini one at a time; taken before m_lock, never after
    std::mutex m_lock;       // guards the four below; held for map work only
    int64_t m_starts = 0;    // Inits not yet balanced by a Fini, failed ones included
    bool m_running = false;  // PluginInit succeeded and the last stop has not come yet
    StreamHandle m_nextHandle = 1;  // handles are never reused, so a stale one stays unknown
    std::map<StreamHandle, std::shared_ptr<Stream>> m_streams;
    Reaper m_reaper;
};

}  // namespace sluice::kit::detail

#endif  // SLUICE_KIT_DETAIL_MODULE_H
