// ThreadScaling.cpp - case 4: aggregate create/destroy throughput from 1 to 16 threads, each
// thread driving every operation once on each stream it opens.
#include <benchmark/benchmark.h>

#include "BenchEnv.h"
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

BENCHMARK_REGISTER_F(ThreadScaling, CreateDestroy)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
}  // namespace sluice_bench
