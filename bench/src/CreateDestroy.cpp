// CreateDestroy.cpp - case 2: one Sluice_CreateInstance plus Sluice_DestroyInstance, against
// the floor built from the same parts (see Floor.h).
#include <benchmark/benchmark.h>

#include <memory>

#include "AllocationCounter.h"
#include "BenchEnv.h"
#include "Floor.h"
#include "sluice/Sluice.h"

namespace sluice_bench {
namespace {

// The library with the benchmarks' plugin alone, and a floor with a map of the same size.
class CreateDestroy : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        const std::vector<std::string> names = PluginNames(1);
        PluginFuncTable direct{};
        if (!m_library.Start(WorkDir("create-destroy"), PluginList(names)) ||
            !ResolveDirect(&direct)) {
            state.SkipWithError("the benchmarks' plugin did not load");
            return;
        }
        m_floor = std::make_unique<CreateDestroyFloor>(direct, names);
    }

    void TearDown(benchmark::State&) override {
        m_floor.reset();
        m_library.Stop();
    }

protected:
    StartedLibrary m_library;
    std::unique_ptr<CreateDestroyFloor> m_floor;
};

BENCHMARK_DEFINE_F(CreateDestroy, Library)(benchmark::State& state) {
    const uint64_t before = AllocationsOfThisThread();
    for (auto _ : state) {
        IStreamInterface* stream = Sluice_CreateInstance("bench:x");
        benchmark::DoNotOptimize(stream);
        Sluice_DestroyInstance(stream);
    }
    state.counters["allocs"] =
        static_cast<double>(AllocationsOfThisThread() - before) / state.iterations();
}

BENCHMARK_DEFINE_F(CreateDestroy, Floor)(benchmark::State& state) {
    // The library sees the URL only as bytes it scans; the floor gets the scheme as a view.
    const char* url = "bench:x";
    benchmark::DoNotOptimize(url);
    const std::string_view protocol(url, 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(m_floor->Cycle(protocol));
    }
}

BENCHMARK_REGISTER_F(CreateDestroy, Library);
BENCHMARK_REGISTER_F(CreateDestroy, Floor);

}  // namespace
}  // namespace sluice_bench
