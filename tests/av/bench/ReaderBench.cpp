// ReaderBench.cpp - what the av plugin's reader costs per frame, and its Annex-B conversion
// beside FFmpeg's bitstream filters that could do the same job.
//
//   ffmpeg -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=30
//          -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p clip.mp4
//   av_reader_bench clip.mp4 --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// ReadFile is a whole read through SourceReader at rate=max into an output that only counts;
// DemuxOnly is FFmpeg's part of it. The Convert cases run over the clip's video packets, read
// into memory first. allocs/frame counts malloc and friends on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "AnnexB.h"
#include "ProtocolPolicy.h"
#include "ReaderOutput.h"
#include "SourceReader.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace {

std::string g_path;  // the clip, from the command line; set once before any case runs

// Per-frame time and allocations of a case that handled `frames` in all.
void Report(benchmark::State& state, uint64_t frames, uint64_t allocations) {
    const auto count = static_cast<double>(frames);
    state.counters["allocs/frame"] = static_cast<double>(allocations) / count;
    state.counters["ns/frame"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class CountingOutput : public sluice::av::ReaderOutput {
public:
    void Deliver(const SluiceFrame& frame) override {
        ++frames;
        benchmark::DoNotOptimize(frame.data);
    }
    void Notify(int32_t /*code*/, intptr_t /*detail*/) override {}
    bool Running() override { return true; }
    bool WaitUntil(std::chrono::steady_clock::time_point /*deadline*/) override { return true; }

    uint64_t frames = 0;
};

void ReadFile(benchmark::State& state) {
    sluice::av::StreamOptions options;
    options.paced = false;
    options.audio = false;
    const std::string url = "file:" + g_path;
    const sluice::av::ProtocolPolicy policy = *sluice::av::PolicyForUrl(url, options.transport);
    uint64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sluice_bench::AllocationsOfThisThread();
        sluice::av::SourceReader reader(url, options, policy);
        CountingOutput output;
        reader.Run(output);
        allocations += sluice_bench::AllocationsOfThisThread() - before;
        frames += output.frames;
    }
    Report(state, frames, allocations);
}

void DemuxOnly(benchmark::State& state) {
    uint64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sluice_bench::AllocationsOfThisThread();
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, g_path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        avformat_find_stream_info(context, nullptr);
        const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(context, packet) >= 0) {
            frames += packet->stream_index == video ? 1 : 0;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
        allocations += sluice_bench::AllocationsOfThisThread() - before;
    }
    Report(state, frames, allocations);
}

// The clip's video packets, read once for all the Convert cases.
class Packets {
public:
    Packets() {
        if (avformat_open_input(&m_context, g_path.c_str(), nullptr, nullptr) < 0) {
            return;
        }
        avformat_find_stream_info(m_context, nullptr);
        m_video = av_find_best_stream(m_context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (m_video >= 0 && av_read_frame(m_context, packet) >= 0) {
            if (packet->stream_index == m_video) {
                all.push_back(av_packet_clone(packet));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    ~Packets() {
        for (AVPacket* packet : all) {
            av_packet_free(&packet);
        }
        avformat_close_input(&m_context);
    }
    Packets(const Packets&) = delete;
    Packets& operator=(const Packets&) = delete;

    const AVStream* Video() const { return m_context->streams[m_video]; }
    bool Usable() const { return !all.empty() && Video()->codecpar->codec_id == AV_CODEC_ID_H264; }

    std::vector<AVPacket*> all;

private:
    AVFormatContext* m_context = nullptr;
    int m_video = -1;
};

Packets& Clip() {
    static Packets g_clip;  // read at the first Convert case, freed at exit
    return g_clip;
}

void ConvertByHand(benchmark::State& state) {
    const Packets& clip = Clip();
    if (!clip.Usable()) {
        state.SkipWithError("the clip has no H.264 video");
        return;
    }
    const AVCodecParameters* par = clip.Video()->codecpar;
    sluice::av::AnnexBWriter writer(sluice::av::NalCodec::H264);
    writer.SetExtradata(par->extradata, static_cast<size_t>(par->extradata_size));
    std::vector<uint8_t> out;
    uint64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sluice_bench::AllocationsOfThisThread();
        for (const AVPacket* packet : clip.all) {
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            writer.Convert(packet->data, static_cast<size_t>(packet->size), key, &out);
            benchmark::DoNotOptimize(out.data());
        }
        allocations += sluice_bench::AllocationsOfThisThread() - before;
        frames += clip.all.size();
    }
    Report(state, frames, allocations);
}

// FFmpeg's h264_mp4toannexb set up for `video`, or null.
AVBSFContext* OpenFilter(const AVStream* video) {
    AVBSFContext* filter = nullptr;
    if (av_bsf_list_parse_str("h264_mp4toannexb", &filter) < 0) {
        return nullptr;
    }
    filter->time_base_in = video->time_base;
    if (avcodec_parameters_copy(filter->par_in, video->codecpar) < 0 || av_bsf_init(filter) < 0) {
        av_bsf_free(&filter);
    }
    return filter;
}

// The filter as the reader would use it. It takes its packet, so each round hands it a new
// reference, which PacketReference measures alone: the reader would give the filter the packet
// it read, at no such cost.
void ConvertByFilter(benchmark::State& state) {
    const Packets& clip = Clip();
    AVBSFContext* filter = clip.Usable() ? OpenFilter(clip.Video()) : nullptr;
    if (filter == nullptr) {
        state.SkipWithError("no h264_mp4toannexb for the clip");
        return;
    }
    AVPacket* in = av_packet_alloc();
    AVPacket* out = av_packet_alloc();
    uint64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sluice_bench::AllocationsOfThisThread();
        for (const AVPacket* packet : clip.all) {
            av_packet_ref(in, packet);
            if (av_bsf_send_packet(filter, in) >= 0 && av_bsf_receive_packet(filter, out) >= 0) {
                benchmark::DoNotOptimize(out->data);
                av_packet_unref(out);
            }
        }
        allocations += sluice_bench::AllocationsOfThisThread() - before;
        frames += clip.all.size();
    }
    av_packet_free(&in);
    av_packet_free(&out);
    av_bsf_free(&filter);
    Report(state, frames, allocations);
}

void PacketReference(benchmark::State& state) {
    const Packets& clip = Clip();
    AVPacket* in = av_packet_alloc();
    uint64_t frames = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sluice_bench::AllocationsOfThisThread();
        for (const AVPacket* packet : clip.all) {
            av_packet_ref(in, packet);
            benchmark::DoNotOptimize(in->data);
            av_packet_unref(in);
        }
        allocations += sluice_bench::AllocationsOfThisThread() - before;
        frames += clip.all.size();
    }
    av_packet_free(&in);
    Report(state, frames, allocations);
}

double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double Max(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: av_reader_bench CLIP.mp4 [benchmark flags]\n");
        return 2;
    }
    g_path = argv[1];
    av_log_set_level(AV_LOG_ERROR);
    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
        {"ReadFile", ReadFile},
        {"DemuxOnly", DemuxOnly},
        {"ConvertByHand", ConvertByHand},
        {"ConvertByFilter", ConvertByFilter},
        {"PacketReference", PacketReference},
    };
    for (const auto& [name, run] : cases) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", Min)
            ->ComputeStatistics("max", Max);
    }
    // The clip's path is no benchmark flag.
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
