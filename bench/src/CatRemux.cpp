// CatRemux.cpp - case 11, a recording's cost: sluice-cat writing the 30 s 1080p clip to a .ts
// file as fast as it reads (rate=max), against ffmpeg -c copy of the same clip to a .ts file,
// in the same run. Processor time (user and system) of the whole process, from its start to
// its exit, as getrusage counts a waited-for child; and the write calls each made.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "BenchEnv.h"
#include "Helpers.h"

namespace sluice_bench {
namespace {

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunRemux(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        const double before = ChildrenSeconds();
        const Finished run = RunChild(argv, std::chrono::seconds(120));
        const double cpu = ChildrenSeconds() - before;
        if (run.exitCode != 0) {
            state.SkipWithError((argv.front() + " failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(cpu);
    }
}

void CatRemuxTs(benchmark::State& state) {
    RunRemux(state, {ToolPath("sluice-cat"), "-q", "-o", WorkDir("remux") + "/sluice.ts",
                     "--option", "rate=max", "file:" + MediaPath("clip.mp4")});
}

void FfmpegRemuxTs(benchmark::State& state) {
    RunRemux(state, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                     MediaPath("clip.mp4"), "-c", "copy", WorkDir("remux") + "/ffmpeg.ts"});
}

// Seconds of processor a run: a handful of repetitions is all the spread needs.
BENCHMARK(CatRemuxTs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FfmpegRemuxTs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sluice_bench
