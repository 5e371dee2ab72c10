// InstructionDriver.cpp - sluice-bench-instructions: the loops that bench/callgrind.sh counts.
//
// Under callgrind, with collection off at start, each measured loop switches collection on for
// itself alone and then dumps its counts under "key/iterations", so the script can divide. Each
// loop runs once uncounted first, so that lazy binding and cold caches stay out of the count.
// The loop's own counter and branch are in both loops of a pair and cancel in the difference.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

#include "BenchEnv.h"
#include "Floor.h"
#include "Operations.h"
#include "sluice/Sluice.h"

namespace sluice_bench {
namespace {

constexpr int kCalls = 100000;
constexpr int kCycles = 20000;

// Makes `value` count as used without adding an instruction.
inline void Keep(intptr_t value) {
    asm volatile("" : : "r"(value));
}

template <typename Loop>
void Count(const std::string& key, int iterations, Loop&& loop) {
    loop(iterations);
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    loop(iterations);
    CALLGRIND_TOGGLE_COLLECT;
    const std::string name = key + "/" + std::to_string(iterations);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

int Run() {
    StartedLibrary library;
    PluginFuncTable direct{};
    if (!library.Start(WorkDir("instructions"), PluginList(PluginNames(1))) ||
        !ResolveDirect(&direct)) {
        std::fprintf(stderr, "sluice-bench-instructions: the benchmarks' plugin did not load\n");
        return 1;
    }
    IStreamInterface* stream = Sluice_CreateInstance("bench:x");
    if (stream == nullptr) {
        std::fprintf(stderr, "sluice-bench-instructions: no stream\n");
        return 1;
    }
    const StreamHandle handle = direct.CreateInstance();

    for (int i = 0; i < kOpCount; ++i) {
        const Op op = static_cast<Op>(i);
        WithOp(op, [&](auto o) {
            Count(std::string("object.") + OpName(op), kCalls, [stream](int n) {
                for (int k = 0; k < n; ++k) {
                    Keep(CallObject<decltype(o)::value>(stream));
                }
            });
            Count(std::string("direct.") + OpName(op), kCalls, [direct, handle](int n) {
                for (int k = 0; k < n; ++k) {
                    Keep(CallDirect<decltype(o)::value>(direct, handle));
                }
            });
        });
    }
    Sluice_DestroyInstance(stream);

    Count("cycle.library", kCycles, [](int n) {
        for (int k = 0; k < n; ++k) {
            IStreamInterface* s = Sluice_CreateInstance("bench:x");
            Escape(s);
            Sluice_DestroyInstance(s);
        }
    });
    CreateDestroyFloor floor(direct, PluginNames(1));
    const std::string_view protocol("bench");
    Count("cycle.floor", kCycles, [&floor, protocol](int n) {
        for (int k = 0; k < n; ++k) {
            Keep(floor.Cycle(protocol));
        }
    });
    return 0;
}

}  // namespace
}  // namespace sluice_bench

int main() {
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr,
                     "sluice-bench-instructions: counts nothing unless run by "
                     "bench/callgrind.sh (under valgrind)\n");
    }
    return sluice_bench::Run();
}
