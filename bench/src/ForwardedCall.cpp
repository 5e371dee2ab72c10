// ForwardedCall.cpp - case 1: each of the nine operations through the stream object, against
// the same plugin function called through a function pointer.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "BenchEnv.h"
#include "Operations.h"
#include "sluice/Sluice.h"

namespace sluice_bench {
namespace {

// One stream of the benchmarks' plugin, and the plugin's entries resolved without Sluice.
class ForwardedCall : public benchmark::Fixture {
public:
    // When a step fails, SkipWithError keeps the timed loop from running, and m_stream stays null,
    // so TearDown has no stream to destroy.
    void SetUp(benchmark::State& state) override {
        if (!m_library.Start(WorkDir("forwarded"), PluginList(PluginNames(1))) ||
            !ResolveDirect(&m_direct)) {
            state.SkipWithError("the benchmarks' plugin did not load");
            return;
        }
        m_stream = Sluice_CreateInstance("bench:x");
        if (m_stream == nullptr) {
            state.SkipWithError("no stream of the benchmarks' plugin");
            return;
        }
        // A second stream, made by the plugin itself, gives Direct a handle of its own to pass to
        // the functions in m_direct.
        m_handle = m_direct.CreateInstance();
    }

    void TearDown(benchmark::State&) override {
        // The stream goes before the library stops, and the pointer is cleared because one fixture
        // object serves several runs.
        if (m_stream != nullptr) {
            Sluice_DestroyInstance(m_stream);
            m_stream = nullptr;
        }
        m_library.Stop();
    }

protected:
    StartedLibrary m_library;
    PluginFuncTable m_direct{};
    IStreamInterface* m_stream = nullptr;
    StreamHandle m_handle = 0;
};

Op OpOf(const benchmark::State& state) {
    return static_cast<Op>(state.range(0));
}

BENCHMARK_DEFINE_F(ForwardedCall, Object)(benchmark::State& state) {
    // The count spans the whole loop: one allocation per call gives 1, a single one in 1000
    // iterations gives 0.001.
    const uint64_t before = AllocationsOfThisThread();
    WithOp(OpOf(state), [&](auto op) {
        IStreamInterface* stream = m_stream;
        for (auto _ : state) {
            benchmark::DoNotOptimize(CallObject<decltype(op)::value>(stream));
        }
    });
    state.counters["allocs"] =
        static_cast<double>(AllocationsOfThisThread() - before) / state.iterations();
    state.SetLabel(OpName(OpOf(state)));
}

BENCHMARK_DEFINE_F(ForwardedCall, Direct)(benchmark::State& state) {
    WithOp(OpOf(state), [&](auto op) {
        // Local copies keep the loop from reading the fixture's members again after each call the
        // compiler cannot see into.
        const PluginFuncTable direct = m_direct;
        const StreamHandle handle = m_handle;
        for (auto _ : state) {
            benchmark::DoNotOptimize(CallDirect<decltype(op)::value>(direct, handle));
        }
    });
    state.SetLabel(OpName(OpOf(state)));
}

// DenseRange includes both ends, so 0 to 8 covers the nine values of Op; ForwardedCallRows finds
// the results by "/op:" and this number.
BENCHMARK_REGISTER_F(ForwardedCall, Object)->DenseRange(0, kOpCount - 1)->ArgName("op");
BENCHMARK_REGISTER_F(ForwardedCall, Direct)->DenseRange(0, kOpCount - 1)->ArgName("op");

}  // namespace
}  // namespace sluice_bench
