// FakePlugins.h - in-process fake plugins: plain functions whose addresses the fake plugin
// manager hands out, so most tests need no dlopen. FakePlugin<N> is plugin number N; each has
// its own state, so tests can tell two plugins filed under one name apart.
#ifndef SLUICE_TESTS_FAKEPLUGINS_H
#define SLUICE_TESTS_FAKEPLUGINS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "sluice/SluicePlugin.h"

namespace fake {

struct PluginCall {
    std::string entry;
    std::vector<intptr_t> args;  // handle first for stream entries
};

struct PluginState {
    std::atomic<int> inits{0};
    std::atomic<int> finis{0};
    std::atomic<int> creates{0};
    std::atomic<int> destroys{0};
    std::atomic<intptr_t> nextHandle{0x1000};  // handle of the next created stream
    std::atomic<bool> refuse{false};           // create gives 0
    std::atomic<intptr_t> result{0};           // what stream entries give
    bool recordCalls = true;                   // off for threaded tests
    std::function<void()> onInit;              // runs inside the plugin's Sluice_Init
    std::function<void()> onFini;              // runs inside the plugin's Sluice_Fini

    void Reset();
    void Record(const char* entry, std::vector<intptr_t> args);
    std::vector<PluginCall> Calls();

private:
    std::mutex m_mutex;
    std::vector<PluginCall> m_calls;
};

inline constexpr int kPluginCount = 4;
PluginState& Plugin(int n);
void ResetPlugins();

template <int N>
struct FakePlugin {
    static PluginState& S() { return Plugin(N); }
    static intptr_t Init() {
        ++S().inits;
        S().Record(SLUICE_ENTRY_INIT, {});
        if (S().onInit)
            S().onInit();
        return 0;
    }
    static intptr_t Fini() {
        ++S().finis;
        S().Record(SLUICE_ENTRY_FINI, {});
        if (S().onFini)
            S().onFini();
        return 0;
    }
    static StreamHandle Create() {
        ++S().creates;
        S().Record(SLUICE_ENTRY_CREATE_INSTANCE, {});
        return S().refuse ? 0 : S().nextHandle++;
    }
    static intptr_t Destroy(StreamHandle h) {
        ++S().destroys;
        S().Record(SLUICE_ENTRY_DESTROY_INSTANCE, {h});
        return 0;
    }
    static intptr_t Start(StreamHandle h, intptr_t a, intptr_t b, intptr_t c) {
        return Op(SLUICE_ENTRY_START_STREAM, {h, a, b, c});
    }
    static intptr_t Stop(StreamHandle h) { return Op(SLUICE_ENTRY_STOP_STREAM, {h}); }
    static intptr_t SetData(StreamHandle h, intptr_t a, intptr_t b) {
        return Op(SLUICE_ENTRY_SET_DATA_CALLBACK, {h, a, b});
    }
    static intptr_t SetMsg(StreamHandle h, intptr_t a, intptr_t b) {
        return Op(SLUICE_ENTRY_SET_MSG_CALLBACK, {h, a, b});
    }
    static intptr_t SetTrans(StreamHandle h, intptr_t a) {
        return Op(SLUICE_ENTRY_SET_TRANS_METHOD, {h, a});
    }
    static intptr_t Force(StreamHandle h) { return Op(SLUICE_ENTRY_FORCE_IFRAME, {h}); }
    static intptr_t Ptz(StreamHandle h, intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                        intptr_t e) {
        return Op(SLUICE_ENTRY_PTZ_CONTROL, {h, a, b, c, d, e});
    }
    static intptr_t GetEffect(StreamHandle h) { return Op(SLUICE_ENTRY_GET_VIDEO_EFFECT, {h}); }
    static intptr_t SetEffect(StreamHandle h, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
        return Op(SLUICE_ENTRY_SET_VIDEO_EFFECT, {h, a, b, c, d});
    }

    static intptr_t Op(const char* entry, std::vector<intptr_t> args) {
        S().Record(entry, std::move(args));
        return S().result;
    }

    // The plugin's exports, less the names in `omit`.
    static EntryMap Entries(const std::set<std::string>& omit = {}) {
        EntryMap all = {
            {SLUICE_ENTRY_INIT, Addr(&Init)},
            {SLUICE_ENTRY_FINI, Addr(&Fini)},
            {SLUICE_ENTRY_CREATE_INSTANCE, Addr(&Create)},
            {SLUICE_ENTRY_DESTROY_INSTANCE, Addr(&Destroy)},
            {SLUICE_ENTRY_START_STREAM, Addr(&Start)},
            {SLUICE_ENTRY_STOP_STREAM, Addr(&Stop)},
            {SLUICE_ENTRY_SET_DATA_CALLBACK, Addr(&SetData)},
            {SLUICE_ENTRY_SET_MSG_CALLBACK, Addr(&SetMsg)},
            {SLUICE_ENTRY_SET_TRANS_METHOD, Addr(&SetTrans)},
            {SLUICE_ENTRY_FORCE_IFRAME, Addr(&Force)},
            {SLUICE_ENTRY_PTZ_CONTROL, Addr(&Ptz)},
            {SLUICE_ENTRY_GET_VIDEO_EFFECT, Addr(&GetEffect)},
            {SLUICE_ENTRY_SET_VIDEO_EFFECT, Addr(&SetEffect)},
        };
        for (const auto& name : omit)
            all.erase(name);
        return all;
    }

    template <typename Fn>
    static void* Addr(Fn fn) {
        return reinterpret_cast<void*>(fn);
    }
};

// The thirteen entry names in table order.
inline const std::vector<std::string>& EntryNames() {
    static const std::vector<std::string> names = {SLUICE_ENTRY_NAMES};
    return names;
}

}  // namespace fake

#endif  // SLUICE_TESTS_FAKEPLUGINS_H
