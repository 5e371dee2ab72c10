// CatStartUp.cpp - case 5, the tool's start: sluice-cat streaming one testsrc frame, as a
// process, with the shipped config (testsrc and the av plugin under seven names), with a config
// of testsrc alone, and with a config that lists the av plugin's FFmpeg part itself under the
// seven names, which is what every start cost before the plugin opened that part at its first
// stream. Wall time of the whole process, from fork to its exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchEnv.h"
#include "Helpers.h"

namespace sluice_bench {
namespace {

const char* const kSchemes[] = {"rtsp", "rtsps", "rtmp", "http", "https", "file", "udp"};

// A config of testsrc and, with `part`, the FFmpeg part under the seven schemes.
std::string WriteConfig(const std::string& name, const char* part) {
    const std::string dir = WorkDir("cat-start/" + name);
    std::string text = "[Plugins]\ntestsrc = " + PluginDir() + "/testsrc.so\n";
    if (part != nullptr) {
        for (const char* scheme : kSchemes) {
            text += std::string(scheme) + " = " + PluginDir() + "/" + part + "\n";
        }
    }
    const std::string path = dir + "/Sluice_Plugin.ini";
    return WriteFile(path, text) ? path : "";
}

void RunCat(benchmark::State& state, const std::string& config) {
    if (config.empty()) {
        state.SkipWithError("cannot write the config");
        return;
    }
    for (auto _ : state) {
        const Finished run = RunChild({ToolPath("sluice-cat"), "--config", config, "--null", "-q",
                                       "--frames", "1", "--option", "rate=max", "testsrc:start"},
                                      std::chrono::seconds(30));
        if (run.exitCode != 0) {
            state.SkipWithError(("sluice-cat failed: " + run.err).c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
    }
}

void CatStartShipped(benchmark::State& state) {
    RunCat(state, ShippedConfigDir() + "/Sluice_Plugin.ini");
}

void CatStartTestsrcOnly(benchmark::State& state) {
    RunCat(state, WriteConfig("testsrc", nullptr));
}

void CatStartFfmpegListed(benchmark::State& state) {
    RunCat(state, WriteConfig("ffmpeg-listed", "libsluice_av_ffmpeg.so"));
}

BENCHMARK(CatStartShipped)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CatStartTestsrcOnly)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CatStartFfmpegListed)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sluice_bench
