// AvPlugin.cpp - libsluice_av_ffmpeg.so's entry points: the kit's stream class around
// SourceReader. libsluice_av.so, which the config lists, opens this library at its first stream
// and forwards to it (loader/AvEntries.cpp).
//
// The kit's worker runs each run's SourceReader and owns its stop: StopStream and destroy reach
// FFmpeg through the worker's flag, which the reader's interrupt callback reads.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "AvLog.h"
#include "SourceReader.h"
#include "sluice/PluginKit.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace sluice::av {
namespace {

// Frames and messages of a run go out through the kit's worker.
class WorkerOutput : public ReaderOutput {
public:
    explicit WorkerOutput(kit::Worker& worker) : m_worker(worker) {}
    void Deliver(const SluiceFrame& frame) override { m_worker.Deliver(frame); }
    void Notify(int32_t code, intptr_t detail) override { m_worker.Notify(code, detail); }
    bool Running() override { return m_worker.Running(); }
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) override {
        return m_worker.WaitUntil(deadline);
    }

private:
    kit::Worker& m_worker;
};

Transport TransportFor(int32_t method) {
    switch (method) {
        case SLUICE_TRANS_UDP:
            return Transport::Udp;
        case SLUICE_TRANS_TCP:
            return Transport::Tcp;
        case SLUICE_TRANS_HTTP:
            return Transport::Http;
        default:
            return Transport::Auto;
    }
}

class AvPluginStream : public kit::Stream {
public:
    // FFmpeg's network state is process-wide and counted by FFmpeg itself; the kit calls these
    // once for all the names the library is listed under.
    static intptr_t PluginInit() {
        RouteFfmpegLog();
        avformat_network_init();
        return SLUICE_OK;
    }
    static void PluginFini() { avformat_network_deinit(); }

    intptr_t Start(const char* url, const char* options) override {
        StreamOptions parsed;
        parsed.transport = TransportFor(m_method.load());
        std::string error;
        if (ParseOptions(options, &parsed, &error) != SLUICE_OK) {
            // In the log, with the plugin's other texts; the code alone says not which.
            AvLog(KIVLOG_LEVEL_ERROR, "options refused: %s", error.c_str());
            return SLUICE_E_INVALID_ARGUMENT;
        }
        std::optional<ProtocolPolicy> policy = PolicyForUrl(url, parsed.transport);
        if (!policy) {
            return Refuse(UnservedSchemeText(url));
        }
        // What the server sends comes at the server's pace, and once.
        if (!policy->pulled && (parsed.loop || !parsed.paced)) {
            const std::string why = std::string(parsed.loop ? "loop=1" : "rate=max") +
                                    ": loop=1 and rate=max apply only to files and http "
                                    "downloads; this scheme's media comes as the server sends it";
            AvLog(KIVLOG_LEVEL_ERROR, "options refused: %s", why.c_str());
            return Refuse(why);
        }

        // A run that ended on its own (its last message sent, or being sent right now) is
        // collected here, so that the stream starts again at once, also from inside that
        // message's callback.
        std::shared_ptr<SourceReader> previous;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            previous = m_reader;
        }
        if (previous && previous->Finished()) {
            StopWorker();
        }

        auto reader = std::make_shared<SourceReader>(url, parsed, std::move(*policy));
        // Not under m_lock: starting may wait for the previous run, whose callbacks may call
        // ForceIFrame.
        const intptr_t result = StartWorker([reader](kit::Worker& worker) {
            WorkerOutput output(worker);
            reader->Run(output);
        });
        if (result == SLUICE_OK) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reader = std::move(reader);
        }
        return result;
    }

    // Every method is taken; only RTSP streams look at it, at their next start.
    intptr_t SetTransMethod(int32_t method) override {
        m_method.store(method);
        return SLUICE_OK;
    }

    intptr_t ForceIFrame() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_reader) {
            return SLUICE_E_STATE;
        }
        return m_reader->RequestKeyFrame() ? SLUICE_OK : SLUICE_E_NOT_SUPPORTED;
    }

private:
    std::atomic<int32_t> m_method{SLUICE_TRANS_AUTO};
    std::mutex m_lock;                       // guards m_reader
    std::shared_ptr<SourceReader> m_reader;  // the latest run's, kept for ForceIFrame
};

}  // namespace
}  // namespace sluice::av

SLUICE_KIT_PLUGIN(sluice::av::AvPluginStream);
