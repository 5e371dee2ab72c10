// ThreadScaling.cpp - case 4: aggregate create/destroy throughput from 1 to 16 threads, each
// thread driving every operation once on each stream it opens; and the same work with nothing
// shared between threads, which shows how far this machine lets such work scale at all.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include "BenchEnv.h"
#include "Floor.h"
#include "Operations.h"
#include "sluice/Sluice.h"

namespace sluice_bench {
namespace {

// Thread 0 starts and stops the library; the framework holds every thread at the start and
// the end of the timed loop, so no thread creates a stream outside that window.
class ThreadScaling : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        if (state.thread_index() == 0 &&
            !m_library.Start(WorkDir("thread-scaling"), PluginList(PluginNames(1)))) {
            state.SkipWithError("the benchmarks' plugin did not load");
        }
    }

    void TearDown(benchmark::State& state) override {
        if (state.thread_index() == 0) {
            m_library.Stop();
        }
    }

protected:
    StartedLibrary m_library;
};

BENCHMARK_DEFINE_F(ThreadScaling, CreateDestroy)(benchmark::State& state) {
    for (auto _ : state) {
        IStreamInterface* stream = Sluice_CreateInstance("bench:x");
        if (stream == nullptr) {  // not a check of the library: a null stream cannot be driven
            state.SkipWithError("no stream");
            break;
        }
        benchmark::DoNotOptimize(DriveAllOperations(stream));
        Sluice_DestroyInstance(stream);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each thread has a floor of its own (map, lock and objects) and calls the plugin directly:
// the same steps as above without any memory that two threads write. Each thread opens the
// plugin itself, since thread 0 may still be starting the library.
BENCHMARK_DEFINE_F(ThreadScaling, NothingShared)(benchmark::State& state) {
    PluginFuncTable direct{};
    void* plugin = nullptr;
    if (!ResolveDirect(&direct, &plugin)) {
        state.SkipWithError("the benchmarks' plugin did not open");
        return;
    }
    CreateDestroyFloor floor(direct, PluginNames(1));
    const std::string_view protocol("bench");
    for (auto _ : state) {
        const StreamHandle handle = floor.Cycle(protocol);
        benchmark::DoNotOptimize(DriveAllOperationsDirectly(direct, handle));
    }
    state.SetItemsProcessed(state.iterations());
    dlclose(plugin);
}

BENCHMARK_REGISTER_F(ThreadScaling, CreateDestroy)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK_REGISTER_F(ThreadScaling, NothingShared)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
}  // namespace sluice_bench
