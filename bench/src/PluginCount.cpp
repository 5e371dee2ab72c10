// PluginCount.cpp - case 3: create/destroy with 1, 10, 100 and 1000 plugins filed.
//
// One plugin library is listed under that many names (the plugin manager loads every line), so
// only the registry grows; the stream is always made by "bench".
#include <benchmark/benchmark.h>

#include "BenchEnv.h"
#include "sluice/Sluice.h"

namespace sluice_bench {
namespace {

class PluginCount : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        const int count = static_cast<int>(state.range(0));
        if (!m_library.Start(WorkDir("plugin-count"), PluginList(PluginNames(count)))) {
            state.SkipWithError("the plugins did not load");
        }
    }

    void TearDown(benchmark::State&) override { m_library.Stop(); }

protected:
    StartedLibrary m_library;
};

BENCHMARK_DEFINE_F(PluginCount, CreateDestroy)(benchmark::State& state) {
    for (auto _ : state) {
        IStreamInterface* stream = Sluice_CreateInstance("bench:x");
        benchmark::DoNotOptimize(stream);
        Sluice_DestroyInstance(stream);
    }
}

BENCHMARK_REGISTER_F(PluginCount, CreateDestroy)
    ->RangeMultiplier(10)
    ->Range(1, 1000)
    ->ArgName("plugins");

}  // namespace
}  // namespace sluice_bench
