// RtspSession.h - the plugin's own RTSP client for one H.264 or H.265 video track: DESCRIBE,
// SETUP over UDP or TCP (interleaved), PLAY, then RTP into access units that leave at their
// last packet (NalDepacketizer), RTCP receiver reports and OPTIONS to keep the session, and
// TEARDOWN at the end.
//
// FFmpeg's RTSP demuxer hands a frame on only once the next one begins (its parser finds the
// end of an access unit there, and the RTP marker that says so never leaves libavformat): one
// frame late, 40 ms at 25 fps. This client is for the sources where that matters and which it
// reads whole; for any other (audio asked for, other codecs, interleaved packetization) Choose
// says NotSuitable after the one DESCRIBE, and the connection with its answer is handed to the
// relay that FFmpeg's client reads through (RtspRelay.h), so that the server is asked once.
#ifndef SLUICE_AV_RTP_RTSPSESSION_H
#define SLUICE_AV_RTP_RTSPSESSION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnnexB.h"
#include "NalDepacketizer.h"
#include "NetSocket.h"
#include "Options.h"
#include "ReceptionStats.h"
#include "ReorderBuffer.h"
#include "RtpTimeline.h"
#include "RtspConnection.h"
#include "RtspUrl.h"
#include "Sdp.h"

namespace sluice::av::rtp {

// One access unit as Next hands it on.
struct AccessUnit {
    uint8_t* data = nullptr;  // Annex B; the session's own buffer until the next Next
    size_t size = 0;
    int64_t timeUs = 0;  // from the session's first packet
    bool key = false;    // a whole key slice is in it
    // Data was lost before it or in it, or its time jumped: a decoder may miss a reference.
    bool discontinuity = false;
    bool damaged = false;    // NAL units of it were lost
    uint64_t lostUnits = 0;  // units lost entirely since the one before
};

class RtspSession {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int connectTimeoutMs = 10000;  // the connection and the whole handshake
        int readTimeoutMs = 5000;      // the longest stall once playing
        int reorderWaitMs = 40;        // the longest wait for a missing UDP packet
        Transport transport = Transport::Auto;
        int video = 1;  // StreamOptions' choice of tracks
        int audio = 1;
        std::string shownUrl;  // what texts say: the URL without its password
    };
    RtspSession(RtspTarget target, const Settings& settings, std::function<bool()> running);
    // Sends TEARDOWN, waiting at most a moment for it to go out.
    ~RtspSession();
    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    // The steps of the handshake, each within what is left of the connect timeout. Describe
    // connects, asks DESCRIBE and follows redirects; Choose picks the track or says why the
    // source is not for this client; Setup and Play start the media. Open is all four.
    Step Describe();
    Step Choose();
    Step Setup();
    Step Play();
    Step Open();

    // After a Describe that succeeded: the connection with the server and its answer, for the
    // relay to go on with. The session has no connection afterwards.
    std::unique_ptr<RtspConnection> TakeConnection() { return std::move(m_connection); }
    const RtspResponse& Description() const { return m_described; }
    const std::string& RequestUrl() const { return m_requestUrl; }
    // Whether the description's range has an end: the media is on demand.
    bool DescribedEnd() const { return m_sdp.hasEnd; }

    // What Choose found.
    NalCodec Codec() const { return m_codec; }
    uint32_t FourCC() const;
    bool OnDemand() const { return m_onDemand; }
    uint32_t VideoNumber() const { return m_videoNumber; }  // among the source's video tracks
    uint32_t VideoTracks() const { return m_videoTracks; }
    uint32_t AudioTracks() const { return m_audioTracks; }
    // The SDP's parameter sets as Annex B, for AnnexBWriter::SetExtradata (may be empty).
    const std::vector<uint8_t>& ParameterSets() const { return m_parameterSets; }
    bool OverTcp() const { return m_overTcp; }
    // What the system granted of the UDP receive buffer asked for (bytes), or 0 over TCP.
    int ReceiveBuffer() const { return m_receiveBuffer; }

    enum class Read {
        Unit,      // `*unit` holds the next access unit
        Ended,     // the server said BYE for the media
        Closed,    // the connection went
        TimedOut,  // no packet of the media for the read timeout
        Stalled,   // packets of the media came, but no frame could be made of them
        Failed,
        Stopped,
    };
    // Waits for the next access unit. Why() says in words what ended it otherwise.
    Read Next(AccessUnit* unit);
    const std::string& Why() const { return m_why; }

    // Counts since PLAY: packets the reorder wait gave up, units lost entirely, handed on
    // damaged, and dropped for their length.
    uint64_t LostPackets() const { return m_reorder.GivenUp(); }
    const NalDepacketizer& Depacketizer() const { return m_depacketizer; }

private:
    enum class Took { Nothing, Unit, Ended, Failed };
    Clock::time_point Deadline() const { return m_deadline; }
    Step Refused(const char* doing, const RtspResponse& answer) const;
    bool ChooseTrack(const SdpDescription& sdp, std::string* why);
    std::string ControlUrl(const std::string& control) const;
    Step SetupOnce(bool overTcp, RtspResponse* answer);
    Step FallBackToTcp();
    // A packet of the media, parsed once, from either transport.
    Took TakeRtp(const RtpPacket& packet, Clock::time_point now, AccessUnit* unit);
    Took Feed(const RtpPacket& packet, Clock::time_point now, AccessUnit* unit);
    Took Emit(Clock::time_point now, AccessUnit* unit);
    // After the server's BYE: what is held and under way goes out, then the end.
    Read Drain(Clock::time_point now, AccessUnit* unit);
    // What Next says for what a take gave, or nothing where it reads on.
    std::optional<Read> After(Took took, Clock::time_point now, AccessUnit* unit);
    Took TakeDue(Clock::time_point now, AccessUnit* unit);
    Took TakeRtcp(const uint8_t* data, size_t size, Clock::time_point now);
    Took TakeInput(Clock::time_point now, AccessUnit* unit);
    Took TakeDatagrams(Clock::time_point now, AccessUnit* unit);
    void KeepAlive(Clock::time_point now);
    void SendReport(Clock::time_point now);
    Read Stall(Clock::time_point now);

    RtspTarget m_target;
    Settings m_settings;
    std::function<bool()> m_running;
    std::unique_ptr<RtspConnection> m_connection;
    Clock::time_point m_deadline;  // of the handshake
    RtspResponse m_described;
    std::string m_requestUrl;  // the DESCRIBE's, after redirects
    SdpDescription m_sdp;
    std::string m_base;  // what relative control URLs are resolved against

    // The chosen track.
    SdpMedia m_media;
    NalCodec m_codec = NalCodec::H264;
    uint32_t m_videoNumber = 0;
    uint32_t m_videoTracks = 0;
    uint32_t m_audioTracks = 0;
    bool m_onDemand = false;
    std::vector<uint8_t> m_parameterSets;

    // The transport.
    bool m_overTcp = false;
    int m_channel = 0;
    int m_rtcpChannel = 1;
    Socket m_rtp;
    Socket m_rtcp;
    Peer m_serverRtcp;  // where receiver reports go over UDP
    bool m_haveServerRtcp = false;
    int m_receiveBuffer = 0;
    std::chrono::milliseconds m_keepAlive{30000};
    Clock::time_point m_nextKeepAlive;
    Clock::time_point m_nextReport;
    uint32_t m_ownSsrc = 0;

    // The media's source: the SSRC the server named, or the first one heard.
    bool m_haveSsrc = false;
    uint32_t m_ssrc = 0;
    Clock::time_point m_lastOwnPacket;
    // The stall clocks: the last packet of the media that moved it on, the last unit made.
    Clock::time_point m_lastProgress;
    Clock::time_point m_lastUnit;
    Clock::time_point m_played;
    bool m_anyUdp = false;
    bool m_otherData = false;              // something else came on the session (RTCP, text, ...)
    std::optional<uint16_t> m_highestTcp;  // interleaved: the newest sequence number

    NalDepacketizer m_depacketizer{NalCodec::H264};
    ReorderBuffer m_reorder;
    ReceptionStats m_stats;
    RtpTimeline m_timeline;
    bool m_jumpPending = false;  // a new source: the next unit says so
    bool m_bye = false;          // the server said BYE: Next drains, then ends
    bool m_drained = false;
    uint64_t m_droppedSeen = 0;
    uint64_t m_lostSeen = 0;
    uint64_t m_oversizedSeen = 0;
    std::string m_why;
    std::unique_ptr<uint8_t[]> m_datagram;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPSESSION_H
