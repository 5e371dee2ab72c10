// AvPerFrame.cpp - case 7: what the av plugin costs per frame, reading a local file as fast as
// it can (rate=max) through libsluice.so into a callback that only counts, against the direct
// loop a client would write with FFmpeg (avformat_open_input, av_read_frame to the end).
//
// The clip is 30 s of 1080p H.264 at 25 fps with AAC, as MP4 (length-prefixed NAL units) and
// MPEG-TS (Annex-B already), made by bench/media.sh. Per frame is measured in steady state: both
// sides read the clip over and over (the plugin with loop=1, the loop seeking back to the start),
// and the figures cover frames kWarmFrames to kWarmFrames + kMeasuredFrames, wall time and the
// reading thread's processor time, so that opening the file and the first pass through a fresh
// thread's malloc arena stay out. Every case holds the benchmark's thread to the processor it
// runs on while it runs, and the plugin's worker, created from it, inherits that: both sides
// read on the same core, with the file's pages in the same caches. (Left to the scheduler, the
// worker lands on any core, where the file that the benchmark's thread had just read is not
// cached: the same loop ran 10 to 30% slower on a new thread than on the benchmark's own.) The
// allocations per frame are the reading thread's over the same stretch (the plugin's worker,
// counted from inside its callbacks; FFmpeg allocates every packet it reads on both sides). A whole
// read of the clip once, opening included, is timed as well, and the direct loop once more with the
// probe a client usually adds (avformat_find_stream_info).
//
// The reader's own parts are timed alone beside it: SourceReader without the kit and the
// library, the Annex-B conversion into a buffer (what a key frame costs), FFmpeg's
// h264_mp4toannexb filter that could do the same, and the packet reference that filter needs.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "AnnexB.h"
#include "BenchEnv.h"
#include "ProtocolPolicy.h"
#include "ReaderOutput.h"
#include "SourceReader.h"
#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace sluice_bench {
namespace {

const char* const kClips[] = {"clip.mp4", "clip.ts"};

std::string ClipPath(const benchmark::State& state) {
    return MediaPath(kClips[state.range(0)]);
}

uint64_t Nanoseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Frames a run reads before the measured stretch (more than one pass of the clip, 2158 packets)
// and in it.
constexpr uint64_t kWarmFrames = 2500;
constexpr uint64_t kMeasuredFrames = 5000;

// Holds the calling thread, and the threads it creates, to the processor it runs on, for the
// object's lifetime.
class PinnedToThisProcessor {
public:
    PinnedToThisProcessor() {
        m_pinned = sched_getaffinity(0, sizeof m_previous, &m_previous) == 0;
        const int cpu = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu >= 0 ? cpu : 0, &one);
        m_pinned = m_pinned && sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedToThisProcessor() {
        if (m_pinned) {
            sched_setaffinity(0, sizeof m_previous, &m_previous);
        }
    }
    PinnedToThisProcessor(const PinnedToThisProcessor&) = delete;
    PinnedToThisProcessor& operator=(const PinnedToThisProcessor&) = delete;

private:
    cpu_set_t m_previous;
    bool m_pinned = false;
};

// Where a reading thread stands: taken at the first frame measured and at the last.
struct Mark {
    uint64_t wallNs = 0;
    uint64_t cpuNs = 0;
    uint64_t allocations = 0;
    uint64_t faults = 0;
    static Mark Now() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {Nanoseconds(CLOCK_MONOTONIC), Nanoseconds(CLOCK_THREAD_CPUTIME_ID),
                AllocationsOfThisThread(), static_cast<uint64_t>(usage.ru_minflt)};
    }
};

// What one run saw: the marks at frames `from` and `to` (or at the last frame, flagged end of
// stream, if that came first).
class Stretch {
public:
    Stretch(uint64_t from, uint64_t to) : m_from(from), m_to(to) {}

    // Counts one frame; true when the stretch is complete.
    bool Count(bool last) {
        ++m_frames;
        if (m_frames == m_from) {
            m_first = Mark::Now();
        }
        if (m_frames == m_to || (last && m_frames >= m_from)) {
            m_last = Mark::Now();
            m_complete = true;
        }
        return m_complete;
    }

    bool Complete() const { return m_complete; }
    uint64_t Steps() const { return m_frames - m_from; }
    const Mark& First() const { return m_first; }
    const Mark& Last() const { return m_last; }
    double Seconds() const { return static_cast<double>(m_last.wallNs - m_first.wallNs) / 1e9; }

private:
    uint64_t m_from;
    uint64_t m_to;
    uint64_t m_frames = 0;
    bool m_complete = false;
    Mark m_first;
    Mark m_last;
};

// Sums over the iterations of a case, reported per frame.
struct Totals {
    uint64_t steps = 0;
    uint64_t wallNs = 0;
    uint64_t cpuNs = 0;
    uint64_t allocations = 0;
    uint64_t faults = 0;

    void Add(const Stretch& s) {
        faults += s.Last().faults - s.First().faults;
        steps += s.Steps();
        wallNs += s.Last().wallNs - s.First().wallNs;
        cpuNs += s.Last().cpuNs - s.First().cpuNs;
        allocations += s.Last().allocations - s.First().allocations;
    }

    void Report(benchmark::State& state) const {
        const double n = static_cast<double>(steps);
        state.counters["wall_ns"] = static_cast<double>(wallNs) / n;
        state.counters["cpu_ns"] = static_cast<double>(cpuNs) / n;
        state.counters["allocs"] = static_cast<double>(allocations) / n;
        state.counters["faults"] = static_cast<double>(faults) / n;
    }
};

// The plugin's frames land here, on its worker thread.
class Receiver {
public:
    explicit Receiver(const Stretch& stretch) : m_stretch(stretch) {}

    static void OnData(intptr_t user, const SluiceFrame* frame) {
        auto* self = reinterpret_cast<Receiver*>(user);
        benchmark::DoNotOptimize(frame->data);
        if (!self->m_stretch.Complete() &&
            self->m_stretch.Count((frame->flags & SLUICE_FRAME_END_OF_STREAM) != 0)) {
            self->Finish(true);
        }
    }

    static void OnMessage(intptr_t user, int32_t code, intptr_t) {
        if (code == SLUICE_MSG_END_OF_STREAM || code == SLUICE_MSG_ERROR ||
            code == SLUICE_MSG_STOPPED) {
            reinterpret_cast<Receiver*>(user)->Finish(false);
        }
    }

    // True when the stretch was read.
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_done; });
        return m_complete;
    }

    // Read after Wait: the worker wrote it before the call that ended the wait.
    const Stretch& stretch() const { return m_stretch; }

private:
    void Finish(bool complete) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_done) {
            m_done = true;
            m_complete = complete;
            m_changed.notify_all();
        }
    }

    Stretch m_stretch;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;      // guarded by m_lock
    bool m_complete = false;  // guarded by m_lock
};

class AvPerFrame : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        if (!m_library.Start(WorkDir("av-per-frame"),
                             "[Plugins]\nfile = " + std::string(AvPluginPath()) + "\n")) {
            state.SkipWithError("the av plugin did not load");
        }
    }
    void TearDown(benchmark::State&) override { m_library.Stop(); }

protected:
    // One run of the plugin on the clip with `options`, until the stretch is read.
    bool RunPlugin(const std::string& url, const char* options, Stretch* stretch) {
        IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
        if (stream == nullptr) {
            return false;
        }
        Receiver receiver(*stretch);
        const intptr_t user = reinterpret_cast<intptr_t>(&receiver);
        stream->SetDataCallBack(reinterpret_cast<intptr_t>(&Receiver::OnData), user);
        stream->SetMsgCallBack(reinterpret_cast<intptr_t>(&Receiver::OnMessage), user);
        bool read = stream->StartStream(reinterpret_cast<intptr_t>(url.c_str()),
                                        reinterpret_cast<intptr_t>(options), 0) == SLUICE_OK &&
                    receiver.Wait();
        Sluice_DestroyInstance(stream);
        *stretch = receiver.stretch();
        return read;
    }

    StartedLibrary m_library;
};

BENCHMARK_DEFINE_F(AvPerFrame, Plugin)(benchmark::State& state) {
    const std::string url = "file:" + ClipPath(state);
    Totals totals;
    PinnedToThisProcessor pinned;
    for (auto _ : state) {
        Stretch stretch(kWarmFrames, kWarmFrames + kMeasuredFrames);
        if (!RunPlugin(url, "rate=max;loop=1", &stretch)) {
            state.SkipWithError("the stream did not deliver");
            return;
        }
        totals.Add(stretch);
        state.SetIterationTime(stretch.Seconds());
    }
    totals.Report(state);
}

// The clip once, opening included: what a client waits for a whole read.
BENCHMARK_DEFINE_F(AvPerFrame, PluginWhole)(benchmark::State& state) {
    const std::string url = "file:" + ClipPath(state);
    PinnedToThisProcessor pinned;
    for (auto _ : state) {
        const uint64_t start = Nanoseconds(CLOCK_MONOTONIC);
        Stretch stretch(1, UINT64_MAX);
        if (!RunPlugin(url, "rate=max", &stretch)) {
            state.SkipWithError("the stream did not read to its end");
            return;
        }
        state.SetIterationTime(static_cast<double>(Nanoseconds(CLOCK_MONOTONIC) - start) / 1e9);
    }
}

// The loop a client writes: open, read to the end; with `rounds`, seek back to the start at the
// end and go on until the stretch is read. With `probe`, also the probe most clients add; a
// format without a header is probed in any case, as the plugin does.
bool DirectRead(const std::string& path, bool probe, bool rounds, Stretch* stretch) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    if (probe || (context->ctx_flags & AVFMTCTX_NOHEADER) != 0) {
        avformat_find_stream_info(context, nullptr);
    }
    const int64_t start = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
    AVPacket* packet = av_packet_alloc();
    bool complete = false;
    while (!complete) {
        if (av_read_frame(context, packet) < 0) {
            if (!rounds || av_seek_frame(context, -1, start, AVSEEK_FLAG_BACKWARD) < 0) {
                break;
            }
            continue;
        }
        benchmark::DoNotOptimize(packet->data);
        av_packet_unref(packet);
        complete = stretch->Count(false);
    }
    if (!complete) {
        complete = stretch->Count(true);  // the end, for a read of the file once
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return complete;
}

void AvDirectLoop(benchmark::State& state) {
    const std::string path = ClipPath(state);
    Totals totals;
    PinnedToThisProcessor pinned;
    for (auto _ : state) {
        Stretch stretch(kWarmFrames, kWarmFrames + kMeasuredFrames);
        if (!DirectRead(path, false, true, &stretch)) {
            state.SkipWithError("cannot read the clip (bench/media.sh makes it)");
            return;
        }
        totals.Add(stretch);
        state.SetIterationTime(stretch.Seconds());
    }
    totals.Report(state);
}

void DirectWhole(benchmark::State& state, bool probe) {
    const std::string path = ClipPath(state);
    PinnedToThisProcessor pinned;
    for (auto _ : state) {
        const uint64_t start = Nanoseconds(CLOCK_MONOTONIC);
        Stretch stretch(1, UINT64_MAX);
        if (!DirectRead(path, probe, false, &stretch)) {
            state.SkipWithError("cannot read the clip (bench/media.sh makes it)");
            return;
        }
        state.SetIterationTime(static_cast<double>(Nanoseconds(CLOCK_MONOTONIC) - start) / 1e9);
    }
}

void AvDirectWhole(benchmark::State& state) {
    DirectWhole(state, false);
}

void AvDirectWholeProbed(benchmark::State& state) {
    DirectWhole(state, true);
}

// SourceReader alone, without the kit's worker and the library: the frames go to an output
// that counts them on the benchmark's own thread and stops the run after the stretch.
class CountingOutput : public sluice::av::ReaderOutput {
public:
    explicit CountingOutput(Stretch* stretch) : m_stretch(stretch) {}
    void Deliver(const SluiceFrame& frame) override {
        benchmark::DoNotOptimize(frame.data);
        m_stretch->Count((frame.flags & SLUICE_FRAME_END_OF_STREAM) != 0);
    }
    void Notify(int32_t, intptr_t) override {}
    bool Running() override { return !m_stretch->Complete(); }
    bool WaitUntil(std::chrono::steady_clock::time_point) override { return Running(); }

private:
    Stretch* m_stretch;
};

void AvReaderAlone(benchmark::State& state) {
    sluice::av::StreamOptions options;
    options.paced = false;
    options.loop = true;
    const std::string url = "file:" + ClipPath(state);
    const sluice::av::ProtocolPolicy policy = *sluice::av::PolicyForUrl(url, options.transport);
    Totals totals;
    PinnedToThisProcessor pinned;
    for (auto _ : state) {
        Stretch stretch(kWarmFrames, kWarmFrames + kMeasuredFrames);
        CountingOutput output(&stretch);
        {
            sluice::av::SourceReader reader(url, options, policy);
            reader.Run(output);
        }
        if (!stretch.Complete()) {
            state.SkipWithError("cannot read the clip");
            return;
        }
        totals.Add(stretch);
        state.SetIterationTime(stretch.Seconds());
    }
    totals.Report(state);
}

// The MP4 clip's video packets, read once for the conversion cases.
class VideoPackets {
public:
    VideoPackets() {
        if (avformat_open_input(&m_context, MediaPath("clip.mp4").c_str(), nullptr, nullptr) < 0) {
            return;
        }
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
    ~VideoPackets() {
        for (AVPacket* packet : all) {
            av_packet_free(&packet);
        }
        avformat_close_input(&m_context);
    }
    VideoPackets(const VideoPackets&) = delete;
    VideoPackets& operator=(const VideoPackets&) = delete;

    const AVStream* Video() const { return m_context->streams[m_video]; }
    bool Usable() const { return !all.empty() && Video()->codecpar->codec_id == AV_CODEC_ID_H264; }

    std::vector<AVPacket*> all;

private:
    AVFormatContext* m_context = nullptr;
    int m_video = -1;
};

VideoPackets& Clip() {
    static VideoPackets g_clip;  // read at the first conversion case, freed at exit
    return g_clip;
}

void ReportPerPacket(benchmark::State& state, uint64_t packets, uint64_t allocations) {
    const double count = static_cast<double>(packets);
    state.counters["allocs"] = static_cast<double>(allocations) / count;
    state.counters["per_packet"] =
        benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The copy into a buffer: the path of a key frame that needs its parameter sets in front.
void AvConvertCopy(benchmark::State& state) {
    const VideoPackets& clip = Clip();
    if (!clip.Usable()) {
        state.SkipWithError("the clip has no H.264 video");
        return;
    }
    const AVCodecParameters* par = clip.Video()->codecpar;
    sluice::av::AnnexBWriter writer(sluice::av::NalCodec::H264);
    writer.SetExtradata(par->extradata, static_cast<size_t>(par->extradata_size));
    std::vector<uint8_t> out;
    uint64_t packets = 0;
    const uint64_t before = AllocationsOfThisThread();
    for (auto _ : state) {
        for (const AVPacket* packet : clip.all) {
            writer.Convert(packet->data, static_cast<size_t>(packet->size), true, &out);
            benchmark::DoNotOptimize(out.data());
        }
        packets += clip.all.size();
    }
    ReportPerPacket(state, packets, AllocationsOfThisThread() - before);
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

// The filter takes its packet, so each round hands it a new reference, which PacketReference
// measures alone: a reader would give the filter the packet it read, at no such cost.
void AvConvertFilter(benchmark::State& state) {
    const VideoPackets& clip = Clip();
    AVBSFContext* filter = clip.Usable() ? OpenFilter(clip.Video()) : nullptr;
    if (filter == nullptr) {
        state.SkipWithError("no h264_mp4toannexb for the clip");
        return;
    }
    AVPacket* in = av_packet_alloc();
    AVPacket* out = av_packet_alloc();
    uint64_t packets = 0;
    const uint64_t before = AllocationsOfThisThread();
    for (auto _ : state) {
        for (const AVPacket* packet : clip.all) {
            av_packet_ref(in, packet);
            if (av_bsf_send_packet(filter, in) >= 0 && av_bsf_receive_packet(filter, out) >= 0) {
                benchmark::DoNotOptimize(out->data);
                av_packet_unref(out);
            }
        }
        packets += clip.all.size();
    }
    ReportPerPacket(state, packets, AllocationsOfThisThread() - before);
    av_packet_free(&in);
    av_packet_free(&out);
    av_bsf_free(&filter);
}

void AvPacketReference(benchmark::State& state) {
    const VideoPackets& clip = Clip();
    AVPacket* in = av_packet_alloc();
    uint64_t packets = 0;
    const uint64_t before = AllocationsOfThisThread();
    for (auto _ : state) {
        for (const AVPacket* packet : clip.all) {
            av_packet_ref(in, packet);
            benchmark::DoNotOptimize(in->data);
            av_packet_unref(in);
        }
        packets += clip.all.size();
    }
    ReportPerPacket(state, packets, AllocationsOfThisThread() - before);
    av_packet_free(&in);
}

#define SLUICE_BENCH_CLIPS(registered) \
    registered->DenseRange(0, 1)->ArgName("clip")->UseManualTime()->Unit(benchmark::kMillisecond)
SLUICE_BENCH_CLIPS(BENCHMARK_REGISTER_F(AvPerFrame, Plugin));
SLUICE_BENCH_CLIPS(BENCHMARK_REGISTER_F(AvPerFrame, PluginWhole));
SLUICE_BENCH_CLIPS(BENCHMARK(AvDirectLoop));
SLUICE_BENCH_CLIPS(BENCHMARK(AvDirectWhole));
SLUICE_BENCH_CLIPS(BENCHMARK(AvDirectWholeProbed));
SLUICE_BENCH_CLIPS(BENCHMARK(AvReaderAlone));
BENCHMARK(AvConvertCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(AvConvertFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(AvPacketReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sluice_bench
