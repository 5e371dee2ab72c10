// SourceReader.h - one run of an av plugin stream: opens its source (MediaSource.h), hands each
// frame to a ReaderOutput as a SluiceFrame, and reconnects live sources. An RTSP source of one
// H.264 or H.265 video track is read by the plugin's own client (RtspSource), which hands each
// frame on at its last packet, a frame before FFmpeg's; every other source is FFmpeg's
// (FfmpegSource), RTSP among them through the relay that keeps the session the own client
// opened.
//
// What is the run's and not the source's: a live source that drops is reconnected (and a
// first open that fails for a reason that may pass is tried again the same way); a BYE ends a
// source with a known end, and reconnects a live one while retries are left; video starts at a
// key frame (from_key) and the other tracks with it; a file is paced at its media's rate.
#ifndef SLUICE_AV_SOURCEREADER_H
#define SLUICE_AV_SOURCEREADER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MediaSource.h"
#include "Options.h"
#include "Pacer.h"
#include "ProtocolPolicy.h"
#include "ReaderOutput.h"
#include "Reconnect.h"

namespace sluice::av {
namespace rtp {
class RtspSession;
}

// Run blocks on the thread that calls it (the plugin's worker) and calls the output only there.
// Once the output says it is no longer running, every wait of Run ends at once, FFmpeg's included
// (through its interrupt callback), and Run returns without another frame or message.
// RequestKeyFrame may come from any thread at any time.
class SourceReader {
public:
    // `policy` is PolicyForUrl's answer for `url` with options.transport.
    SourceReader(std::string url, const StreamOptions& options, ProtocolPolicy policy);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Opens the URL and delivers until the source ends, fails for good, or a stop. Messages:
    // RECONNECTING (per attempt) and RECONNECTED, then at the end END_OF_STREAM or ERROR with a
    // SLUICE_E_* code; a stop ends it silently. Before END_OF_STREAM comes a frame flagged
    // SLUICE_FRAME_END_OF_STREAM: a file's last frame (it reads one packet ahead), or for a live
    // source, which learns of its end only after its last frame, an empty frame. What went wrong
    // is also written, in words, to the log.
    void Run(ReaderOutput& output);

    // The next frame of an on-demand file or download will be a key frame (reached by
    // seeking). False for any other source (before it is open, too), whose key frames the
    // plugin cannot call for.
    bool RequestKeyFrame();

    // True once the run has sent its last message but STOPPED (END_OF_STREAM or ERROR): the
    // client may start the stream again right away. Any thread.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    enum class End { Stopped, Ended, Dropped, Failed };
    enum class Sent { Delivered, Skipped, Stopped };

    bool Stopping() const { return !m_output->Running(); }
    bool WaitFor(std::chrono::milliseconds delay) {
        return m_output->WaitUntil(std::chrono::steady_clock::now() + delay);
    }
    bool Open(Failure* failure);
    // FFmpeg's reader, through the relay where the source is RTSP that it can carry:
    // `described` is the session of the own client's DESCRIBE, or null.
    bool OpenThroughFfmpeg(std::unique_ptr<rtp::RtspSession> described, Failure* failure);
    void Opened(std::unique_ptr<MediaSource> source);
    End Pump(Failure* failure);
    // Retries until the source is open again or no retry is left. `first`: the run's first
    // open failed, nothing was lost yet.
    bool Reconnect(Failure* failure, bool first);
    Sent Hand(const SourceFrame& frame);
    bool Awaiting(int track);
    void SendEnd();
    void Notify(int32_t code, intptr_t detail);
    void NotifyLast(int32_t code, intptr_t detail);

    std::string m_url;
    std::string m_shownUrl;  // what texts say: the URL without its password
    StreamOptions m_options;
    ProtocolPolicy m_policy;
    std::atomic<bool> m_keyFrameWanted{false};
    std::atomic<bool> m_seekable;  // on-demand and pulled: ForceIFrame seeks
    std::atomic<bool> m_finished{false};

    // Run's own state below: touched only by the thread in Run.
    ReaderOutput* m_output = nullptr;
    std::unique_ptr<MediaSource> m_source;
    bool m_ownRtspUnsuited = false;  // found once per run: reconnections go to FFmpeg too
    bool m_announced = false;        // the source's skipped streams are told once a run
    std::vector<int8_t> m_awaitKey;  // by track: 1 video waits for its key frame, -1 not set
    bool m_endSent = false;          // a frame flagged SLUICE_FRAME_END_OF_STREAM went out
    Pacer m_pacer;
    std::optional<Backoff> m_backoff;  // the retries left since the last delivered frame
    int m_attempt = 0;                 // retries since the last delivered frame
    uint64_t m_sequence = 0;
    bool m_discontinuity = false;
    int64_t m_endUs = 0;  // end of the latest delivered frame
};

}  // namespace sluice::av

#endif  // SLUICE_AV_SOURCEREADER_H
