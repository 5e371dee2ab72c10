// StreamsClient.cpp - sluice-bench-streams: a minimal client that runs many streams of one URL
// through libsluice.so in one process and says what they cost and what they delivered.
//
//   sluice-bench-streams --config DIR --url URL [--options TEXT] [--streams N] [--seconds S]
//                        [--transport auto|udp|tcp] [--samples FILE] [--settle S]
//
// DIR holds the plugin list. The process starts the library, creates and destroys one stream
// (so that whatever a plugin loads on its first stream is loaded), and takes its resident size
// as the idle size. It then starts N streams, waits until each has delivered a frame and then
// --settle seconds more (1 by default), and measures over S seconds: the resident size (the
// largest of samples every 100 ms), the processor time of the whole process, and every frame.
// Frames stamped by the benchmarks' RTSP server (FrameStamp.h) also give their latency, from
// leaving the server to this callback, and their numbers, so that a frame that never came
// counts as a gap. Prints "key value" lines.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameStamp.h"
#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"

namespace sluice_bench {
namespace {

struct Settings {
    std::string config;
    std::string url;
    std::string options;
    int streams = 1;
    double seconds = 5;
    double settle = 1;
    int transport = SLUICE_TRANS_AUTO;
    std::string samples;
};

// Set by the main thread around the measured window; read by every callback.
std::atomic<bool> g_measuring{false};

// One stream and what its callbacks saw. The counters are the callback thread's alone while the
// stream runs; the main thread reads them after StopStream, which orders the two.
struct Watched {
    IStreamInterface* stream = nullptr;
    std::atomic<uint64_t> frames{0};  // all frames, any time
    std::atomic<bool> failed{false};  // an error or an end came
    uint64_t windowFrames = 0;        // frames inside the window
    uint64_t gaps = 0;                // frames missing inside the window (sequence, stamp)
    uint64_t stamped = 0;             // frames inside the window that carried a stamp
    bool haveSequence = false;
    uint64_t lastSequence = 0;
    bool haveNumber = false;
    uint64_t lastNumber = 0;
    std::vector<float> latencyUs;  // reserved before the start: no allocation in the callback
};

void OnData(intptr_t user, const SluiceFrame* frame) {
    auto* w = reinterpret_cast<Watched*>(user);
    const uint64_t now = MonotonicNs();
    w->frames.fetch_add(1, std::memory_order_relaxed);
    if (frame->length == 0) {
        return;  // an end marker
    }
    const bool measuring = g_measuring.load(std::memory_order_relaxed);
    if (w->haveSequence && frame->sequence != w->lastSequence + 1 && measuring) {
        w->gaps += frame->sequence - w->lastSequence - 1;
    }
    w->haveSequence = true;
    w->lastSequence = frame->sequence;
    if (frame->kind != SLUICE_MEDIA_VIDEO) {
        return;
    }
    uint64_t sent = 0;
    uint64_t number = 0;
    if (FindStamp(frame->data, std::min<size_t>(frame->length, 512), &sent, &number)) {
        if (w->haveNumber && number != w->lastNumber + 1 && measuring) {
            w->gaps += number > w->lastNumber ? number - w->lastNumber - 1 : 1;
        }
        w->haveNumber = true;
        w->lastNumber = number;
        if (measuring) {
            ++w->stamped;
            if (w->latencyUs.size() < w->latencyUs.capacity()) {
                w->latencyUs.push_back(static_cast<float>(static_cast<double>(now - sent) / 1e3));
            }
        }
    }
    if (measuring) {
        ++w->windowFrames;
    }
}

void OnMessage(intptr_t user, int32_t code, intptr_t) {
    if (code == SLUICE_MSG_ERROR || code == SLUICE_MSG_END_OF_STREAM) {
        reinterpret_cast<Watched*>(user)->failed.store(true);
    }
}

long ResidentKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool Parse(int argc, char** argv, Settings* s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--config") {
            s->config = value;
        } else if (key == "--url") {
            s->url = value;
        } else if (key == "--options") {
            s->options = value;
        } else if (key == "--streams") {
            s->streams = std::atoi(value);
        } else if (key == "--seconds") {
            s->seconds = std::atof(value);
        } else if (key == "--settle") {
            s->settle = std::atof(value);
        } else if (key == "--samples") {
            s->samples = value;
        } else if (key == "--transport") {
            const std::string t = value;
            s->transport = t == "udp"   ? SLUICE_TRANS_UDP
                           : t == "tcp" ? SLUICE_TRANS_TCP
                                        : SLUICE_TRANS_AUTO;
        } else {
            std::fprintf(stderr, "sluice-bench-streams: unknown argument %s\n", key.c_str());
            return false;
        }
    }
    return !s->config.empty() && !s->url.empty() && s->streams > 0 && s->seconds > 0;
}

int Run(const Settings& s) {
    if (chdir(s.config.c_str()) != 0 || Sluice_Init() != 0) {
        std::fprintf(stderr, "sluice-bench-streams: the library did not start in %s\n",
                     s.config.c_str());
        return 1;
    }
    // Whatever the plugin loads for its first stream is part of the idle process.
    Sluice_DestroyInstance(Sluice_CreateInstance(s.url.c_str()));
    const long idleKb = ResidentKb();

    std::vector<std::unique_ptr<Watched>> watched;
    const size_t perStream = static_cast<size_t>(s.seconds * 60) + 64;
    for (int i = 0; i < s.streams; ++i) {
        auto w = std::make_unique<Watched>();
        w->latencyUs.reserve(s.samples.empty() ? 0 : perStream);
        w->stream = Sluice_CreateInstance(s.url.c_str());
        if (w->stream == nullptr) {
            std::fprintf(stderr, "sluice-bench-streams: no stream for %s\n", s.url.c_str());
            return 1;
        }
        const intptr_t user = reinterpret_cast<intptr_t>(w.get());
        w->stream->SetDataCallBack(reinterpret_cast<intptr_t>(&OnData), user);
        w->stream->SetMsgCallBack(reinterpret_cast<intptr_t>(&OnMessage), user);
        if (s.transport != SLUICE_TRANS_AUTO) {
            w->stream->SetTransMethod(s.transport);
        }
        watched.push_back(std::move(w));
    }
    for (auto& w : watched) {
        if (w->stream->StartStream(reinterpret_cast<intptr_t>(s.url.c_str()),
                                   reinterpret_cast<intptr_t>(s.options.c_str()), 0) != 0) {
            std::fprintf(stderr, "sluice-bench-streams: StartStream failed\n");
            return 1;
        }
    }
    // Until every stream delivers (a minute at most), and a while more to settle.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int delivering = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        delivering = 0;
        for (auto& w : watched) {
            delivering += w->frames.load() > 0 ? 1 : 0;
        }
        if (delivering == s.streams) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(s.settle));

    const double cpuBefore = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    g_measuring.store(true);
    long peakKb = ResidentKb();
    const auto end = start + std::chrono::duration<double>(s.seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peakKb = std::max(peakKb, ResidentKb());
    }
    g_measuring.store(false);
    const double window =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessorSeconds() - cpuBefore;

    int failed = 0;
    for (auto& w : watched) {
        w->stream->StopStream();
        failed += w->failed.load() ? 1 : 0;
    }
    uint64_t frames = 0;
    uint64_t gaps = 0;
    uint64_t stamped = 0;
    std::vector<float> latency;
    for (auto& w : watched) {
        frames += w->windowFrames;
        gaps += w->gaps;
        stamped += w->stamped;
        latency.insert(latency.end(), w->latencyUs.begin(), w->latencyUs.end());
        Sluice_DestroyInstance(w->stream);
    }
    watched.clear();
    Sluice_Fini();

    std::printf("streams %d\ndelivering %d\nfailed %d\n", s.streams, delivering, failed);
    std::printf("idle_rss_kb %ld\nrss_kb %ld\n", idleKb, peakKb);
    std::printf("window_s %.3f\ncpu_s %.3f\n", window, cpu);
    std::printf("frames %llu\ngaps %llu\nstamped %llu\n", static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(stamped));
    if (!s.samples.empty()) {
        FILE* out = std::fopen(s.samples.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "sluice-bench-streams: cannot write %s\n", s.samples.c_str());
            return 1;
        }
        for (float us : latency) {
            std::fprintf(out, "%.1f\n", us);
        }
        std::fclose(out);
    }
    return 0;
}

}  // namespace
}  // namespace sluice_bench

int main(int argc, char** argv) {
    sluice_bench::Settings settings;
    if (!sluice_bench::Parse(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: sluice-bench-streams --config DIR --url URL [--options TEXT] "
                     "[--streams N] [--seconds S] [--transport auto|udp|tcp] [--samples FILE] "
                     "[--settle S]\n");
        return 2;
    }
    return sluice_bench::Run(settings);
}
