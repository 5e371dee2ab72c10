// ManyCameras.cpp - case 9: 200 RTSP streams over TCP from one loopback server in one process,
// against one `ffmpeg -c copy` process per stream from the same server, in the same run.
//
// The server is sluice-bench-rtsp (see bench/rtsp/RtspServer.cpp for why not GStreamer's): the
// 1080p clip at 25 fps, every frame stamped with its number, so that each stream's gaps are
// counted. The plugin's side is sluice-bench-streams with 200 streams; ffmpeg's is 200
// processes `ffmpeg -rtsp_transport tcp -i URL -map 0:v -c copy -f null -`. Both are measured
// after their start (every stream delivering, and a second more; ffmpeg's processes get five
// seconds), over ten seconds: processor time of the process, or the sum over ffmpeg's, per
// stream. The server's own share is kept too, to show that it is not what limits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "BenchEnv.h"
#include "Helpers.h"
#include "LoopbackServer.h"

namespace sluice_bench {
namespace {

constexpr int kCameras = 200;
constexpr double kWindowSeconds = 10;

// low_latency:1 is the plugin's default (its own RTSP client), low_latency:0 FFmpeg's client.
void ManyCamerasPlugin(benchmark::State& state) {
    const std::string options = state.range(0) != 0 ? "" : "low_latency=0";
    for (auto _ : state) {
        LoopbackServer server;
        if (!server.Start()) {
            state.SkipWithError("the loopback RTSP server did not start");
            return;
        }
        const double serverBefore = ProcessorSecondsOf(server.Pid());
        const Finished run = RunChild(
            {HelperPath("sluice-bench-streams"), "--config", ShippedConfigDir(), "--url",
             server.Url(), "--transport", "tcp", "--streams", std::to_string(kCameras), "--seconds",
             std::to_string(static_cast<int>(kWindowSeconds)), "--options", options},
            std::chrono::minutes(3), {"KIVLOG_LEVEL=4"});
        const double serverCpu = ProcessorSecondsOf(server.Pid()) - serverBefore;
        auto values = KeyValues(run.out);
        if (run.exitCode != 0 || values["delivering"] != kCameras) {
            state.SkipWithError(("sluice-bench-streams failed: " + run.err).c_str());
            return;
        }
        const double window = values["window_s"];
        state.SetIterationTime(run.wallSeconds);
        state.counters["cpu_per_stream"] = values["cpu_s"] / window / kCameras;
        state.counters["gaps"] = values["gaps"];
        state.counters["fps_per_stream"] = values["frames"] / window / kCameras;
        state.counters["failed"] = values["failed"];
        state.counters["server_share"] = serverCpu / run.wallSeconds;
        state.counters["kb_per_stream"] = (values["rss_kb"] - values["idle_rss_kb"]) / kCameras;
    }
}

void ManyCamerasFfmpeg(benchmark::State& state) {
    for (auto _ : state) {
        LoopbackServer server;
        if (!server.Start()) {
            state.SkipWithError("the loopback RTSP server did not start");
            return;
        }
        std::vector<Child> clients(kCameras);
        for (Child& client : clients) {
            if (!client.Start(
                    {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-rtsp_transport",
                     "tcp", "-i", server.Url(), "-map", "0:v", "-c", "copy", "-f", "null", "-"},
                    Stderr::kDropped)) {
                state.SkipWithError("cannot start ffmpeg");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        auto total = [&clients] {
            double sum = 0;
            for (const Child& client : clients) {
                sum += ProcessorSecondsOf(client.Pid());
            }
            return sum;
        };
        const double serverBefore = ProcessorSecondsOf(server.Pid());
        const double before = total();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
        const double after = total();
        const double window =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double serverCpu = ProcessorSecondsOf(server.Pid()) - serverBefore;
        if (std::isnan(after)) {
            state.SkipWithError("an ffmpeg process ended before the window did");
            return;
        }
        state.SetIterationTime(window);
        state.counters["cpu_per_stream"] = (after - before) / window / kCameras;
        state.counters["server_share"] = serverCpu / window;
    }
}

BENCHMARK(ManyCamerasPlugin)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("low_latency")
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(ManyCamerasFfmpeg)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace sluice_bench
