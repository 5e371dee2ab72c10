// Plots.cpp - columns of medians with their spread, one row per point.
#include "Plots.h"

#include <cstdio>
#include <filesystem>

namespace sluice_bench {
namespace {

// Millions of operations a second: the inverse of the time per operation.
double Rate(double ns) {
    return 1e3 / ns;
}

}  // namespace

bool WritePlotData(const Results& results, const std::string& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    FILE* threads = std::fopen((dir + "/threads.dat").c_str(), "w");
    if (threads == nullptr) {
        return false;
    }
    std::fprintf(threads, "# threads  library M/s (median low high)  nothing shared M/s\n");
    for (int n : {1, 2, 4, 8, 16}) {
        const std::string arg = "/real_time/threads:" + std::to_string(n);
        const Figure library = results.Time("ThreadScaling/CreateDestroy" + arg);
        const Figure alone = results.Time("ThreadScaling/NothingShared" + arg);
        // A longer time is a lower rate: the spread's ends swap.
        std::fprintf(threads, "%d %.3f %.3f %.3f %.3f %.3f %.3f\n", n, Rate(library.median),
                     Rate(library.high), Rate(library.low), Rate(alone.median), Rate(alone.high),
                     Rate(alone.low));
    }
    std::fclose(threads);

    FILE* memory = std::fopen((dir + "/memory.dat").c_str(), "w");
    if (memory == nullptr) {
        return false;
    }
    std::fprintf(memory, "# streams  av KB per stream (median low high)  testsrc KB per stream\n");
    for (int n : {10, 100, 1000}) {
        const std::string arg =
            "/streams:" + std::to_string(n) + "/iterations:1/repeats:3/manual_time";
        const Figure av = results.Counter("MemoryAvFile" + arg, "kb_per_stream");
        const Figure testsrc = results.Counter("MemoryTestsrc" + arg, "kb_per_stream");
        std::fprintf(memory, "%d %.1f %.1f %.1f %.2f %.2f %.2f\n", n, av.median, av.low, av.high,
                     testsrc.median, testsrc.low, testsrc.high);
    }
    return std::fclose(memory) == 0;
}

}  // namespace sluice_bench
