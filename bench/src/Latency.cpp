// Latency.cpp - case 10: from a frame leaving the loopback server (the stamp it writes into the
// frame, FrameStamp.h) to the client holding the whole frame, over TCP and UDP, one stream at a
// time: the av plugin (at its data callback, through sluice-bench-streams), ffmpeg (by default
// and with -fflags nobuffer) and GStreamer's rtspsrc (by default and with latency=0), each
// copying the video as Annex-B to a pipe that the case reads, and the floor of the path: the
// RTP packets read straight off the socket, a frame complete at its marker bit. From each
// client's first frame, two seconds to settle (what a client held back while it started comes
// out then: ffmpeg and rtspsrc hold a second or two of frames at first), then six seconds of
// frames; the median and the 99th percentile of each repetition.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchEnv.h"
#include "Helpers.h"
#include "LoopbackServer.h"
#include "StampReader.h"

namespace sluice_bench {
namespace {

constexpr auto kWarm = std::chrono::seconds(2);
constexpr auto kWindow = std::chrono::seconds(6);

// kPluginThroughFfmpeg is the plugin with low_latency=0: its RTSP read by FFmpeg's client.
enum Client {
    kPlugin,
    kFfmpeg,
    kFfmpegNobuffer,
    kGst,
    kGstLatency0,
    kFloor,
    kPluginThroughFfmpeg,
    kClientCount
};

const char* const kClientKeys[kClientCount] = {"plugin",
                                               "ffmpeg",
                                               "ffmpeg-nobuffer",
                                               "gstreamer",
                                               "gstreamer-latency0",
                                               "floor",
                                               "plugin-low-latency-0"};

std::vector<std::string> CopyCommand(Client client, const std::string& url, bool tcp) {
    const std::string transport = tcp ? "tcp" : "udp";
    if (client == kFfmpeg || client == kFfmpegNobuffer) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel",
                                         "error"};
        if (client == kFfmpegNobuffer) {
            argv.insert(argv.end(), {"-fflags", "nobuffer"});
        }
        argv.insert(argv.end(), {"-rtsp_transport", transport, "-i", url, "-map", "0:v", "-c",
                                 "copy", "-f", "h264", "-flush_packets", "1", "pipe:1"});
        return argv;
    }
    std::vector<std::string> argv = {"gst-launch-1.0", "-q", "rtspsrc", "location=" + url,
                                     "protocols=" + transport};
    if (client == kGstLatency0) {
        argv.push_back("latency=0");
    }
    argv.insert(argv.end(),
                {"!", "rtph264depay", "!", "video/x-h264,stream-format=byte-stream,alignment=au",
                 "!", "fdsink", "fd=1", "sync=false"});
    return argv;
}

void Latency(benchmark::State& state) {
    const auto client = static_cast<Client>(state.range(0));
    const bool tcp = state.range(1) == 0;
    const std::string name = std::string(kClientKeys[client]) + (tcp ? "-tcp" : "-udp");
    for (auto _ : state) {
        LoopbackServer server;
        if (!server.Start()) {
            state.SkipWithError("the loopback RTSP server did not start");
            return;
        }
        StampSamples samples;
        if (client == kPlugin || client == kPluginThroughFfmpeg) {
            const std::string file = WorkDir("latency") + "/plugin-samples.txt";
            const Finished run = RunChild(
                {HelperPath("sluice-bench-streams"), "--config", ShippedConfigDir(), "--url",
                 server.Url(), "--transport", tcp ? "tcp" : "udp", "--streams", "1", "--seconds",
                 std::to_string(kWindow.count()), "--settle", std::to_string(kWarm.count()),
                 "--samples", file, "--options", client == kPlugin ? "" : "low_latency=0"},
                std::chrono::minutes(2), {"KIVLOG_LEVEL=4"});
            auto values = KeyValues(run.out);
            if (run.exitCode != 0 || values["delivering"] != 1) {
                state.SkipWithError(("sluice-bench-streams failed: " + run.err).c_str());
                return;
            }
            samples.gaps = static_cast<uint64_t>(values["gaps"]);
            FILE* in = std::fopen(file.c_str(), "r");
            double us = 0;
            while (in != nullptr && std::fscanf(in, "%lf", &us) == 1) {
                samples.latencyUs.push_back(us);
            }
            if (in != nullptr) {
                std::fclose(in);
            }
        } else if (client == kFloor) {
            const std::string url = server.Url();
            const int port = std::stoi(url.substr(url.rfind(':') + 1));
            samples = ReadFloor(port, tcp, kWarm, kWindow);
        } else {
            Child copy;
            if (!copy.Start(CopyCommand(client, server.Url(), tcp), Stderr::kDropped)) {
                state.SkipWithError("cannot start the client");
                return;
            }
            samples = ReadStamps(copy.Out(), kWarm, kWindow);
        }
        if (samples.latencyUs.empty()) {
            state.SkipWithError(("no stamped frame reached " + name).c_str());
            return;
        }
        WriteSamples(WorkDir("latency") + "/" + name + ".txt", samples.latencyUs);
        state.SetIterationTime(static_cast<double>(kWindow.count()));
        state.counters["p50_us"] = Quantile(samples.latencyUs, 0.5);
        state.counters["p99_us"] = Quantile(samples.latencyUs, 0.99);
        state.counters["frames"] = static_cast<double>(samples.latencyUs.size());
        state.counters["gaps"] = static_cast<double>(samples.gaps);
    }
}

BENCHMARK(Latency)
    ->ArgsProduct({{kPlugin, kFfmpeg, kFfmpegNobuffer, kGst, kGstLatency0, kFloor,
                    kPluginThroughFfmpeg},
                   {0, 1}})
    ->ArgNames({"client", "udp"})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace sluice_bench
