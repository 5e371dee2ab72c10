// StressTool.cpp - sluice-stress: many threads create, drive and destroy streams of several real
// plugins while other threads have the plugin manager report loads and unloads of other names.
// Invariants are checked as it goes and at the end: every stream created is destroyed exactly
// once, calls reach the plugin of their stream with their values, every plugin's Sluice_Init is
// balanced by one Sluice_Fini at the final stop, and the counters of tool, plugins and log agree.
//
//   sluice-stress [--seconds 10] [--threads 8] [--churners 3]
//
// The served plugins are loaded by the real plugin manager from a real config file. For the
// churned names the tool stands between the library and the manager: it keeps the handlers the
// library registers and answers entry-point lookups of those names from a real plugin library of
// its own, passing everything else on to the manager.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PluginManager.h"
#include "StressSupport.h"
#include "sluice/Sluice.h"

namespace {

using stress::Counters;
using stress::CountersFn;
using stress::Require;
using Clock = std::chrono::steady_clock;

const stress::ServedPlugin kServed[] = {
    {"alpha", STRESS_PLUGIN_ALPHA, 1},
    {"beta", STRESS_PLUGIN_BETA, 2},
    {"gamma", STRESS_PLUGIN_GAMMA, 3},
};
constexpr int kServedCount = sizeof kServed / sizeof kServed[0];
constexpr long kChurnTag = 9;
constexpr size_t kOpenPerThread = 4;  // streams a stream thread keeps open at once

// Set once, in the load call that starts the library, before any other thread runs.
void* g_manager = nullptr;
PluginManager_Handler g_onLoad = nullptr;
PluginManager_Handler g_onUnload = nullptr;
void* g_churnLibrary = nullptr;

template <typename Fn>
Fn Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    Require(next != nullptr, std::string("the plugin manager exports ") + name);
    return reinterpret_cast<Fn>(next);
}

bool IsChurnName(const char* name) {
    return std::strncmp(name, "churn", 5) == 0;
}

// What the tool and the plugins saw, per served plugin (and one slot for the churned names).
struct Tally {
    std::atomic<long> created{0};
    std::atomic<long> destroyed{0};
    std::atomic<long> calls{0};
};
Tally g_tallies[kServedCount + 1];
std::atomic<long> g_churnLoads{0};
std::atomic<long> g_churnRefusals{0};  // creates of a churned name after its unload
std::atomic<long> g_handedOver{0};

// A stream passed from one thread to another, as a client hands a stream to a worker; the
// mutex is the client's own synchronization.
std::mutex g_handoffLock;
IStreamInterface* g_handoffStream = nullptr;  // guarded by g_handoffLock
int g_handoffPlugin = 0;                      // guarded by g_handoffLock

// Drives `stream` of plugin `index` (tag `tag`) and checks each answer.
void Drive(IStreamInterface* stream, int index, long tag, long round) {
    const intptr_t a = round & 0xff;
    Require(stream->StartStream(a, 1, 2) == tag * 1000000 + a + 2 + 6,
            "StartStream reaches its plugin with its values");
    Require(stream->ForceIFrame() == tag * 1000000, "ForceIFrame reaches its plugin");
    Require(stream->SetTransMethod(a) == tag * 1000000 + a, "SetTransMethod passes its value");
    Require(stream->GetVideoEffect() == -1, "a missing optional entry gives -1");
    g_tallies[index].calls += 3;
}

void Destroy(IStreamInterface* stream, int index) {
    Require(stream->StopStream() == kServed[index].tag * 1000000, "StopStream reaches its plugin");
    ++g_tallies[index].calls;
    Sluice_DestroyInstance(stream);
    ++g_tallies[index].destroyed;
}

void StreamThread(int id, Clock::time_point deadline) {
    struct Open {
        IStreamInterface* stream;
        int index;
    };
    std::vector<Open> open;
    for (long round = 0; Clock::now() < deadline; ++round) {
        const int index = static_cast<int>((id + round) % kServedCount);
        const std::string url =
            std::string(kServed[index].name) + "://stress/" + std::to_string(id);
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        Require(stream != nullptr, "a served plugin always gives a stream");
        ++g_tallies[index].created;
        Drive(stream, index, kServed[index].tag, round);
        open.push_back({stream, index});
        if (round % 16 == 0) {
            // Swap the oldest open stream with whatever another thread left.
            Open mine = open.front();
            open.erase(open.begin());
            std::lock_guard<std::mutex> lock(g_handoffLock);
            std::swap(mine.stream, g_handoffStream);
            std::swap(mine.index, g_handoffPlugin);
            if (mine.stream != nullptr) {
                ++g_handedOver;
                open.push_back(mine);
            }
        }
        if (open.size() > kOpenPerThread) {
            Destroy(open.front().stream, open.front().index);
            open.erase(open.begin());
        }
    }
    for (const Open& o : open)
        Destroy(o.stream, o.index);
}

// Each churner owns its name, so no name is ever loaded twice while filed.
void ChurnThread(int id, Clock::time_point deadline) {
    const std::string name = "churn" + std::to_string(id);
    const std::string url = name + ":x";
    Tally& tally = g_tallies[kServedCount];
    for (long round = 0; Clock::now() < deadline; ++round) {
        g_onLoad(reinterpret_cast<intptr_t>(g_manager), reinterpret_cast<intptr_t>(name.c_str()),
                 0);
        ++g_churnLoads;
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        Require(stream != nullptr, "a churned name serves streams while it is loaded");
        ++tally.created;
        Require(stream->ForceIFrame() == kChurnTag * 1000000,
                "a churned stream reaches its plugin");
        g_onUnload(0, reinterpret_cast<intptr_t>(name.c_str()), 0);
        Require(Sluice_CreateInstance(url.c_str()) == nullptr, "an unloaded name serves nothing");
        ++g_churnRefusals;
        // The stream outlives its plugin's entry: its library is still open.
        Require(stream->StartStream(1, 1, 1) == kChurnTag * 1000000 + 6,
                "a stream keeps working after its name is unloaded");
        Sluice_DestroyInstance(stream);
        ++tally.destroyed;
        tally.calls += 2;
    }
}

Counters Read(void* library) {
    auto read = reinterpret_cast<CountersFn>(dlsym(library, "Stress_Counters"));
    Require(read != nullptr, "the stress plugin exports its counters");
    Counters c{};
    read(&c);
    return c;
}

void CheckStreams(const char* what, const Counters& c, const Tally& t) {
    const std::string name(what);
    Require(c.errors == 0, name + ": no call on a dead handle, no double destroy");
    Require(c.creates == t.created, name + ": every stream the plugin made reached the client");
    Require(c.destroys == c.creates && t.destroyed == t.created,
            name + ": every stream destroyed exactly once");
    Require(c.calls == t.calls, name + ": every call reached the plugin once");
}

}  // namespace

// The stand-in between the library and the plugin manager (see the file comment).
extern "C" __attribute__((visibility("default"))) int32_t PluginManager_DynamicLoadPlugins(
    void* manager, const char* configFile, PluginManager_Handler onLoad,
    PluginManager_Handler onUnload, PluginManager_Handler onOther, int32_t flags,
    int32_t interval) {
    g_manager = manager;
    g_onLoad = onLoad;
    g_onUnload = onUnload;
    static const auto next =
        Next<decltype(&PluginManager_DynamicLoadPlugins)>("PluginManager_DynamicLoadPlugins");
    return next(manager, configFile, onLoad, onUnload, onOther, flags, interval);
}

extern "C" __attribute__((visibility("default"))) void* PluginManager_GetPluginFuncPtr(
    void* manager, const char* pluginName, const char* funcName) {
    if (pluginName != nullptr && IsChurnName(pluginName)) {
        return dlsym(g_churnLibrary, funcName);
    }
    static const auto next =
        Next<decltype(&PluginManager_GetPluginFuncPtr)>("PluginManager_GetPluginFuncPtr");
    return next(manager, pluginName, funcName);
}

int main(int argc, char** argv) {
    const long seconds = stress::ArgValue(argc, argv, "--seconds", 10);
    const long threads = stress::ArgValue(argc, argv, "--threads", 8);
    const long churners = stress::ArgValue(argc, argv, "--churners", 3);
    const std::string dir = stress::EnterWorkFolder({std::begin(kServed), std::end(kServed)});

    // The tool holds each library open too, so that the counters can be read after the final
    // stop has had the manager close them.
    void* served[kServedCount];
    for (int i = 0; i < kServedCount; ++i) {
        served[i] = dlopen(kServed[i].path, RTLD_NOW | RTLD_LOCAL);
        Require(served[i] != nullptr, std::string("opens ") + kServed[i].path);
    }
    g_churnLibrary = dlopen(STRESS_PLUGIN_CHURN, RTLD_NOW | RTLD_LOCAL);
    Require(g_churnLibrary != nullptr, "opens the churn plugin");

    Require(Sluice_Init() == 0, "the library starts");
    Require(g_onLoad != nullptr && g_onUnload != nullptr, "the library registered its handlers");
    for (int i = 0; i < kServedCount; ++i) {
        Require(Read(served[i]).inits == 1, std::string(kServed[i].name) + " started once");
    }

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t)
        workers.emplace_back(StreamThread, int(t), deadline);
    for (long t = 0; t < churners; ++t)
        workers.emplace_back(ChurnThread, int(t), deadline);
    for (auto& w : workers)
        w.join();
    if (g_handoffStream != nullptr)
        Destroy(g_handoffStream, g_handoffPlugin);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    for (int i = 0; i < kServedCount; ++i) {
        Require(Read(served[i]).finis == 0,
                std::string(kServed[i].name) + " running until the stop");
    }
    Sluice_Fini();

    long streams = 0;
    long calls = 0;
    for (int i = 0; i < kServedCount; ++i) {
        const Counters c = Read(served[i]);
        Require(c.inits == 1 && c.finis == 1,
                std::string(kServed[i].name) + ": one Sluice_Init, one Sluice_Fini");
        CheckStreams(kServed[i].name, c, g_tallies[i]);
        streams += c.creates;
        calls += c.calls;
    }
    const Counters churn = Read(g_churnLibrary);
    Require(churn.inits == g_churnLoads && churn.finis == churn.inits,
            "churned names: every load started the plugin and every unload stopped it");
    CheckStreams("churned names", churn, g_tallies[kServedCount]);
    streams += churn.creates;
    calls += churn.calls;
    // The only failures are the refusals the churners asked for, each with one record.
    Require(stress::CountLogLines(" StreamError ") == g_churnRefusals,
            "one error record per refusal, and no other");
    Require(stress::CountLogLines("get plugin failed, churn") == g_churnRefusals,
            "each refusal says which plugin was missing");

    std::printf(
        "stress: %ld stream threads and %ld churn threads for %.1f s: %ld streams created "
        "and destroyed (%ld handed between threads), %ld calls forwarded, %ld loads and "
        "%ld unloads of churned names; all invariants held\n",
        threads, churners, elapsed, streams, g_handedOver.load(), calls, g_churnLoads.load(),
        g_churnLoads.load());
    std::filesystem::remove_all(dir);
    return 0;
}
