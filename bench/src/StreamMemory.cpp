// StreamMemory.cpp - case 8: resident memory per live stream, 10, 100 and 1000 streams in one
// process (sluice-bench-streams, a process of its own for each run), with default malloc
// settings: the av plugin on the 1080p MP4 clip at the media's own pace (looping), and testsrc;
// and at 100 streams the same clip as MPEG-TS.
// The figure is the process's resident size over the streams' run (the largest of samples
// every 100 ms) less its idle size (the library started, the plugin's first stream created and
// destroyed, so that what a plugin loads once is idle), over the number of streams.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchEnv.h"
#include "Helpers.h"

namespace sluice_bench {
namespace {

void RunStreams(benchmark::State& state, const std::string& url, const std::string& options) {
    const int streams = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const Finished run = RunChild(
            {HelperPath("sluice-bench-streams"), "--config", ShippedConfigDir(), "--url", url,
             "--options", options, "--streams", std::to_string(streams), "--seconds", "3"},
            std::chrono::minutes(3), {"KIVLOG_LEVEL=4"});
        auto values = KeyValues(run.out);
        if (run.exitCode != 0 || values["delivering"] != streams) {
            state.SkipWithError(("sluice-bench-streams failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        state.counters["kb_per_stream"] = (values["rss_kb"] - values["idle_rss_kb"]) / streams;
        state.counters["idle_kb"] = values["idle_rss_kb"];
        state.counters["failed"] = values["failed"];
    }
}

void MemoryAvFile(benchmark::State& state) {
    RunStreams(state, "file:" + MediaPath("clip.mp4"), "loop=1");
}

// The same clip as MPEG-TS, a format without a header, which the plugin still has FFmpeg probe:
// the probe decodes its first frames.
void MemoryAvTs(benchmark::State& state) {
    RunStreams(state, "file:" + MediaPath("clip.ts"), "loop=1");
}

void MemoryTestsrc(benchmark::State& state) {
    RunStreams(state, "testsrc:memory", "");
}

BENCHMARK(MemoryAvFile)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("streams")
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(MemoryAvTs)
    ->Arg(100)
    ->ArgName("streams")
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(MemoryTestsrc)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("streams")
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace sluice_bench
