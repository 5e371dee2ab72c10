// FfmpegSource.h - a source read by FFmpeg's libavformat: files, http(s) and HLS, RTMP, UDP, and
// RTSP that the plugin's own client does not read (through the relay in front of the server,
// RtspRelay.h, where FFmpeg's client can use it).
//
// Live or on-demand: a file is on-demand; a network source is live unless FFmpeg knows its
// length once open (an http download of known size, HLS with #EXT-X-ENDLIST, RTSP with a
// range). An on-demand one is never read again from its start (FFmpeg's http layer resumes a
// download at its byte offset, where the server can), so no frame comes twice.
#ifndef SLUICE_AV_FFMPEGSOURCE_H
#define SLUICE_AV_FFMPEGSOURCE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Adts.h"
#include "AnnexB.h"
#include "MediaSource.h"
#include "Options.h"
#include "ProtocolPolicy.h"
#include "ReaderOutput.h"

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace sluice::av {

namespace rtp {
class RtspRelay;
}

class FfmpegSource : public MediaSource {
public:
    // `url` is what FFmpeg opens (the relay's, where one is given), `shownUrl` what texts say.
    // `announceSkips`: streams that cannot be delivered are told to the client (once a run).
    // `knownEnd`: where the plugin read the RTSP description itself, whether its range has an
    // end (FFmpeg reads "npt=now-10" as no duration); else FFmpeg's duration says.
    FfmpegSource(std::string url, std::string shownUrl, const StreamOptions& options,
                 const ProtocolPolicy& policy, ReaderOutput& output, bool announceSkips,
                 std::unique_ptr<rtp::RtspRelay> relay = nullptr,
                 std::optional<bool> knownEnd = std::nullopt);
    ~FfmpegSource() override;

    Opened Open(Failure* failure) override;
    Read Next(SourceFrame* frame, Failure* failure) override;
    bool RequestKeyFrame() override;
    const std::vector<SourceTrack>& Tracks() const override { return m_shown; }
    int FirstVideoTrack() const override { return m_videoIndex; }
    bool Live() const override { return m_live; }
    bool Paced() const override { return m_paced; }
    bool Seekable() const override { return m_seekable; }

private:
    struct Track {
        std::optional<AnnexBWriter> annexB;  // H.264 and H.265
        std::optional<AdtsWriter> adts;      // AAC
        int64_t nextUs = 0;  // when a packet carries no time at all; SLUICE_NO_PTS: unknown
    };
    enum class Converted { Frame, Skipped };

    bool Stopping() const { return !m_output.Running(); }
    bool TakeStreams(Failure* failure);
    void SetUpTrack(unsigned index);
    Converted Convert(AVPacket* packet, uint32_t extraFlags, SourceFrame* frame);
    bool SeekToKeyFrame();
    bool RewindForLoop();
    bool EndedCleanly();
    // Where FFmpeg may have handed out a frame cut short: the read was interrupted (a stop, a
    // deadline) or the relay lost the server while FFmpeg read.
    bool ReadWasCut();
    // The relay saw the server's BYE and the read has waited on past a moment's grace.
    bool ByeWaitedOut();
    // Loss the relay saw since the last frame, or a packet FFmpeg calls corrupt.
    bool LossSince(const AVPacket* packet);
    // A bound on the FFmpeg call that follows: its interrupt callback ends the call once
    // `timeoutMs` have passed since the call's first check.
    void ArmDeadline(int timeoutMs);
    bool DeadlinePassed();
    static int Interrupt(void* opaque);
    static int OpenNested(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                          AVDictionary** options);

    std::string m_url;
    std::string m_shownUrl;
    StreamOptions m_options;
    ProtocolPolicy m_policy;
    ReaderOutput& m_output;
    bool m_announceSkips;
    std::unique_ptr<rtp::RtspRelay> m_relay;
    std::optional<bool> m_knownEnd;

    // The av_gettime_relative() bound of the current call: 0 none, kDeadlineNotStarted armed
    // but not yet checked. Read and written by the thread that reads (FFmpeg's callbacks too).
    static constexpr int64_t kDeadlineNotStarted = -1;
    std::atomic<int64_t> m_deadlineUs{0};
    std::atomic<int64_t> m_timeoutUs{0};
    std::atomic<bool> m_interrupted{false};  // the interrupt callback ended a call
    std::atomic<bool> m_byeEnd{false};       // it ended one that waited on after a BYE
    // FFmpeg's own opener, which every open of the stream ends in: the URL's, and the nested
    // ones of playlists, segments, keys and redirects.
    int (*m_defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int,
                         AVDictionary**) = nullptr;

    AVFormatContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVPacket* m_pending = nullptr;  // a file's packet held back until the next one is read
    AVPacket* m_out = nullptr;      // the packet of the frame handed out last
    std::vector<Track> m_tracks;    // by FFmpeg stream index; grows as streams turn up
    std::vector<SourceTrack> m_shown;
    uint32_t m_videoStreams = 0;  // the source's streams of each kind, delivered or not
    uint32_t m_audioStreams = 0;
    int m_deliveredTracks = 0;
    int m_videoIndex = -1;  // the first delivered video stream: audio waits for its key frame
    bool m_live = true;
    bool m_holdBack = false;  // a packet waits for the next one, so that the last can say so
    bool m_paced = false;
    bool m_seekable = false;
    bool m_ended = false;    // the held-back last frame went out: the end follows
    int64_t m_openedUs = 0;  // av_gettime_relative() when the source opened
    uint64_t m_relayLossSeen = 0;
    int m_flagFrames = 0;           // frames still to flag after a loss the relay saw
    bool m_flagBuffered = false;    // every frame of the probe's buffer is flagged
    std::vector<uint8_t> m_buffer;  // frames that are not handed out in their packet's bytes
    int64_t m_offsetUs = 0;         // added to every time; grows with each loop of a file
    std::optional<int64_t> m_firstRawUs;
    int64_t m_endUs = 0;             // end of the latest frame, offset included
    bool m_pendingAwaitKey = false;  // the next frame says the source jumped
    bool m_pendingNewTimeline = false;
};

}  // namespace sluice::av

#endif  // SLUICE_AV_FFMPEGSOURCE_H
