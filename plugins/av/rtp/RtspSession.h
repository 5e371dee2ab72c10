// RtspSession.h - the plugin's own RTSP client for one H.264 or H.265 video track: DESCRIBE,
// SETUP over UDP or TCP (interleaved), PLAY, then RTP into access units that leave at their
// last packet (NalDepacketizer), OPTIONS to keep the session, TEARDOWN at the end.
//
// FFmpeg's RTSP demuxer hands a frame on only once the next one begins (its parser finds the
// end of an access unit there, and the RTP marker that says so never leaves libavformat): one
// frame late, 40 ms at 25 fps. This client is for the sources where that matters and which it
// reads whole; for any other (audio asked for, other codecs, redirects, interleaved
// packetization, a URL form of FFmpeg's own) Open says NotSuitable and the stream is FFmpeg's.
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
#include "ReorderBuffer.h"
#include "RtspAuth.h"
#include "RtspMessage.h"
#include "Sdp.h"

namespace sluice::av::rtp {

// An rtsp:// URL in its parts. The request URL carries no login: it goes in Authorization.
struct RtspTarget {
    std::string host;
    int port = 554;
    std::string user;
    std::string password;
    std::string requestUrl;
};

// False for anything but rtsp://[user[:password]@]host[:port][/path], or for bytes that have no
// place in a request line or header.
bool SplitRtspUrl(const std::string& url, RtspTarget* target);

class RtspSession {
public:
    struct Settings {
        int connectTimeoutMs = 5000;  // the connection and the whole handshake
        int readTimeoutMs = 5000;     // the longest silence once playing
        Transport transport = Transport::Auto;
        int video = 1;  // StreamOptions' choice of tracks
        int audio = 1;
        std::string shownUrl;  // what failure texts say: the URL without its password
    };
    RtspSession(RtspTarget target, const Settings& settings, std::function<bool()> running);
    // Sends TEARDOWN without waiting for its answer.
    ~RtspSession();
    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    enum class Opened { Playing, NotSuitable, Failed, TimedOut, Stopped };
    // The handshake, within the connect timeout. `*why` says in words what failed, or why the
    // source is not for this client; `*code` is the SLUICE_E_* code of a failure.
    Opened Open(std::string* why, intptr_t* code);

    // What Open found.
    NalCodec Codec() const { return m_codec; }
    uint32_t FourCC() const;
    bool OnDemand() const { return m_onDemand; }
    uint32_t VideoNumber() const { return m_videoNumber; }  // among the source's video tracks
    uint32_t VideoTracks() const { return m_videoTracks; }
    uint32_t AudioTracks() const { return m_audioTracks; }
    // The SDP's parameter sets as Annex-B, for AnnexBWriter::SetExtradata (may be empty).
    const std::vector<uint8_t>& ParameterSets() const { return m_parameterSets; }

    enum class Read { Unit, Ended, Closed, TimedOut, Failed, Stopped };
    // Waits for the next whole access unit (Ended: the server said BYE; Closed: the connection
    // went; TimedOut: nothing for the read timeout). The unit is Unit() until the next call.
    Read Next();
    NalDepacketizer& Unit() { return m_depacketizer; }
    // The unit's time in microseconds from the session's first one.
    int64_t UnitTimeUs() const { return m_unitTimeUs; }
    // Units dropped for lost or damaged packets since the session (re)started playing.
    uint64_t Dropped() const { return m_depacketizer.DroppedUnits(); }
    bool OverTcp() const { return m_overTcp; }

private:
    using Clock = std::chrono::steady_clock;
    Opened Handshake(bool overTcp, std::string* why, intptr_t* code);
    Opened Fail(Opened how, intptr_t code, const std::string& text, std::string* why,
                intptr_t* outCode);
    // Sends a request and reads its answer by `deadline`, answering one 401 with the login.
    Opened Ask(const std::string& method, const std::string& url,
               const std::vector<std::string>& headers, RtspResponse* response, std::string* why,
               intptr_t* code);
    bool Send(const std::string& method, const std::string& url, std::vector<std::string> headers,
              int timeoutMs = 1000);
    // Reads the answer to request `sequence` from the connection, stepping over interleaved
    // data and the answers to earlier requests. Opened::Playing on success.
    Opened ReadAnswer(uint32_t sequence, RtspResponse* response, std::string* why, intptr_t* code);
    // Fills the input buffer with what the connection has; false once it is closed or failed.
    bool Fill();
    enum class Parsed { Nothing, Unit, Ended, Failed };
    // Interleaved data and text in the input buffer, up to the first whole unit.
    Parsed ParseInput();
    Parsed TakeRtp(const uint8_t* data, size_t size);
    // A datagram of the RTP port: in sequence order through m_reorder.
    Parsed TakeDatagram(const uint8_t* data, size_t size);
    Parsed TakeDue();
    bool ChooseTrack(const SdpDescription& sdp, std::string* why);
    std::string ControlUrl(const std::string& control) const;
    void KeepAlive();

    RtspTarget m_target;
    Settings m_settings;
    std::function<bool()> m_running;
    RtspAuth m_auth;
    Socket m_tcp;
    Socket m_rtp;
    Socket m_rtcp;
    Peer m_peer;
    bool m_overTcp = false;
    int m_channel = 0;
    uint32_t m_sequence = 0;
    Clock::time_point m_deadline;  // of the handshake
    std::string m_base;            // what relative control URLs are resolved against
    std::string m_session;         // the Session header's value, without its timeout
    std::chrono::seconds m_keepAlive{30};
    Clock::time_point m_nextKeepAlive;
    Clock::time_point m_lastData;
    bool m_anyData = false;

    // The chosen track.
    SdpMedia m_media;
    NalCodec m_codec = NalCodec::H264;
    uint32_t m_videoNumber = 0;
    uint32_t m_videoTracks = 0;
    uint32_t m_audioTracks = 0;
    bool m_onDemand = false;
    std::vector<uint8_t> m_parameterSets;

    NalDepacketizer m_depacketizer{NalCodec::H264};
    ReorderBuffer m_reorder;  // over UDP
    std::optional<uint32_t> m_lastTimestamp;
    int64_t m_extended = 0;  // the RTP timestamp, unwrapped
    int64_t m_first = 0;
    int64_t m_unitTimeUs = 0;

    // Bytes read from the connection and not yet parsed: [m_inBegin, m_inEnd) of m_in.
    std::unique_ptr<uint8_t[]> m_in;
    size_t m_inBegin = 0;
    size_t m_inEnd = 0;
    std::unique_ptr<uint8_t[]> m_datagram;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPSESSION_H
