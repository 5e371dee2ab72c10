// SourceReader.h - one run of an av plugin stream: opens a URL with FFmpeg's libavformat, demuxes
// it and hands each packet to a ReaderOutput as a SluiceFrame, reconnecting live sources. An RTSP
// source of one H.264 or H.265 video track is read by the plugin's own client instead
// (rtp/RtspSession.h), which hands each frame on at its last packet, a frame before FFmpeg's.
//
// Live or on-demand: a file is on-demand; a network source is live unless FFmpeg knows its
// length once open (an http download of known size, HLS with #EXT-X-ENDLIST, RTSP with a
// range). A live source that drops or ends is reconnected, and reported as lost after the last
// retry; an on-demand one is never read again from its start (FFmpeg's http layer resumes a
// download at its byte offset, where the server can), so no frame comes twice.
#ifndef SLUICE_AV_SOURCEREADER_H
#define SLUICE_AV_SOURCEREADER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Adts.h"
#include "AnnexB.h"
#include "Options.h"
#include "Pacer.h"
#include "ProtocolPolicy.h"
#include "ReaderOutput.h"
#include "Reconnect.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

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
    // is also written, in words, to FFmpeg's log.
    void Run(ReaderOutput& output);

    // The next frame of an on-demand file or download will be a key frame (reached by
    // seeking). False for any other source (before it is open, too), whose key frames the
    // plugin cannot call for.
    bool RequestKeyFrame();

    // True once the run has sent its last message but STOPPED (END_OF_STREAM or ERROR): the
    // client may start the stream again right away. Any thread.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    struct Track {
        uint32_t kind = 0;  // SLUICE_MEDIA_*, 0 when the stream is not delivered
        uint32_t codec = 0;
        uint32_t number = 0;                 // among the source's streams of its kind, from 1
        bool awaitKey = false;               // video: frames are dropped up to a key frame
        std::optional<AnnexBWriter> annexB;  // H.264 and H.265
        std::optional<AdtsWriter> adts;      // AAC
        int64_t nextUs = 0;  // when a packet carries no time at all; SLUICE_NO_PTS: unknown
    };
    struct Failure {
        intptr_t code;
        std::string text;
    };
    enum class End { Stopped, Ended, Dropped, Failed };
    enum class Sent { Delivered, Skipped, Stopped };
    enum class OwnOpen { Playing, NotSuitable, Failed };

    bool Stopping() const { return !m_output->Running(); }
    bool WaitFor(std::chrono::milliseconds delay) {
        return m_output->WaitUntil(std::chrono::steady_clock::now() + delay);
    }
    bool Open(Failure* failure);
    // RTSP through the plugin's own reader (rtp/RtspSession.h), where the source suits it.
    OwnOpen OpenOwnRtsp(Failure* failure);
    End PumpOwn(Failure* failure);
    Sent DeliverUnit();
    // The picture size of a key frame of the own reader's, which FFmpeg's probe would find.
    void MeasurePicture(const Payload& unit);
    bool TakeStreams(Failure* failure);
    void SetUpTrack(unsigned index);
    void AwaitKeyFrames();
    void Close();
    End Pump(Failure* failure);
    bool Reconnect(Failure* failure);
    Sent Deliver(AVPacket* packet, uint32_t extraFlags);
    // What every delivered frame goes through, FFmpeg's packets and the own reader's units.
    Sent Hand(Track& track, bool key, int64_t timeUs, Payload payload, uint32_t width,
              uint32_t height, uint32_t extraFlags);
    void SendEnd();
    bool SeekToKeyFrame();
    bool RewindForLoop();
    bool EndedCleanly();
    void Notify(int32_t code, intptr_t detail);
    void NotifyLast(int32_t code, intptr_t detail);
    // A bound on the FFmpeg call that follows: its interrupt callback ends the call once
    // `timeoutMs` have passed since the call's first check.
    void ArmDeadline(int timeoutMs);
    bool DeadlinePassed();
    static int Interrupt(void* opaque);
    static int OpenNested(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                          AVDictionary** options);

    std::string m_url;       // what FFmpeg opens
    std::string m_shownUrl;  // what failure texts say: the URL without its password
    StreamOptions m_options;
    ProtocolPolicy m_policy;
    std::atomic<bool> m_keyFrameWanted{false};
    std::atomic<bool> m_seekable;  // on-demand and pulled: ForceIFrame seeks
    std::atomic<bool> m_finished{false};
    // The av_gettime_relative() bound of the current call: 0 none, kDeadlineNotStarted armed
    // but not yet checked. Read and written by the thread in Run (FFmpeg's callbacks too).
    static constexpr int64_t kDeadlineNotStarted = -1;
    std::atomic<int64_t> m_deadlineUs{0};
    std::atomic<int64_t> m_timeoutUs{0};
    // FFmpeg's own opener, which every open of the stream ends in: the URL's, and the nested
    // ones of playlists, segments, keys and redirects.
    int (*m_defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int,
                         AVDictionary**) = nullptr;

    // Run's own state below: touched only by the thread in Run.
    ReaderOutput* m_output = nullptr;
    AVFormatContext* m_context = nullptr;
    std::unique_ptr<rtp::RtspSession> m_session;  // instead of m_context, for own RTSP
    bool m_ownRtspUnsuited = false;  // found once per run: reconnections go to FFmpeg too
    uint64_t m_ownDropped = 0;       // the own reader's dropped units already flagged
    AVCodecParserContext* m_sizeParser = nullptr;
    AVCodecContext* m_sizeCodec = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    AVPacket* m_packet = nullptr;
    AVPacket* m_pending = nullptr;  // a file's packet held back until the next one is read
    std::vector<Track> m_tracks;    // by FFmpeg stream index; grows as streams turn up
    uint32_t m_videoStreams = 0;    // the source's streams of each kind, delivered or not
    uint32_t m_audioStreams = 0;
    int m_deliveredTracks = 0;
    int m_videoIndex = -1;  // the first delivered video stream: audio waits for its key frame
    uint32_t m_lastVideoCodec = 0;
    bool m_live = true;
    bool m_holdBack = false;  // a packet waits for the next one, so that the last can say so
    bool m_paced = false;
    bool m_reopened = false;        // the run reconnected at least once
    int64_t m_openedUs = 0;         // av_gettime_relative() when the current session opened
    std::vector<uint8_t> m_buffer;  // frames that are not handed out in their packet's bytes
    Pacer m_pacer;
    std::optional<Backoff> m_backoff;  // the retries left since the last delivered frame
    int m_attempt = 0;                 // retries since the last delivered frame
    uint64_t m_sequence = 0;
    bool m_discontinuity = false;
    int64_t m_offsetUs = 0;  // added to every time; grows with each loop of a file
    std::optional<int64_t> m_firstRawUs;
    int64_t m_endUs = 0;  // end of the latest delivered frame, offset included
};

}  // namespace sluice::av

#endif  // SLUICE_AV_SOURCEREADER_H
