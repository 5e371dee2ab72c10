// RelayLink.h - what the relay's thread owns and does (RtspRelay's Link): the listener, FFmpeg's
// connection and the server's, the session with its tracks, and FFmpeg's requests on their
// way. RelayLink.cpp holds the poll loop and the media, RelayRequests.cpp the requests and
// answers. For the relay's own files only.
#ifndef SLUICE_AV_RTP_RELAYLINK_H
#define SLUICE_AV_RTP_RELAYLINK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetSocket.h"
#include "RelayPipe.h"
#include "RelayText.h"
#include "RelayWatch.h"
#include "RtspRelay.h"

namespace sluice::av::rtp {

class RtspRelay::Link {
public:
    explicit Link(RtspRelay& relay);
    bool Listen(std::string* url, std::string* why);
    void Run();

    using Clock = std::chrono::steady_clock;
    static constexpr int kSliceMs = 20;  // how often the thread looks at the stop
    // What may wait to be written to either side; past it media is dropped.
    static constexpr size_t kMostQueued = 4 * 1024 * 1024;

private:
    struct Ready {
        bool read = false;
        bool write = false;
    };
    struct Track {
        explicit Track(size_t longestUnit) : watch(longestUnit) {}
        bool tcp = false;
        int channel = -1;
        int rtcpChannel = -1;
        // UDP: a pair towards the server, and one on loopback that FFmpeg takes media from.
        Socket serverRtp;
        Socket serverRtcp;
        Socket clientRtp;
        Socket clientRtcp;
        int serverSidePort = 0;  // serverRtp's port, the client_port the server is told
        int relayPort = 0;       // clientRtp's, the server_port FFmpeg is told
        Peer ffmpegRtp;
        Peer ffmpegRtcp;
        int serverRtpPort = -1;  // the server's, from its answer
        int serverRtcpPort = -1;
        Peer serverRtpPeer;
        Peer serverRtcpPeer;
        Ready fromServerRtp, fromServerRtcp, fromFfmpegRtp, fromFfmpegRtcp;
        TrackWatch watch;
    };
    struct Client {
        Client(Socket connected, const FramingLimits& limits, uint64_t number,
               Clock::time_point deadline)
            : socket(std::move(connected)), in(limits), id(number), firstBy(deadline) {
            PeerOf(socket, &peer);
        }
        Socket socket;
        Peer peer;
        InBuffer in;
        OutQueue out{kMostQueued};
        uint64_t id;
        Clock::time_point firstBy;  // when its first request must be in
        bool served = false;        // its first request named the token
        bool closed = false;
        Ready ready;
    };
    // A request of FFmpeg's sent on, until the server answers it.
    struct Asked {
        uint32_t sequence = 0;  // the connection's CSeq
        uint32_t cseq = 0;      // FFmpeg's
        uint64_t client = 0;
        bool retried = false;  // with the login, after a 401
        std::string method;
        std::string url;
        std::vector<std::string> headers;
        std::string body;
        std::unique_ptr<Track> track;  // SETUP over UDP: the ports opened for it
    };

    void Wait();
    void Accept(Clock::time_point now);
    void ReadServer(Clock::time_point now);
    bool TakeServerItems(Clock::time_point now);
    void FromServerFrame(const uint8_t* frame, size_t size, uint8_t channel, Clock::time_point now);
    void FromServerAnswer(RtspResponse* answer);
    void SetUp(Asked* asked, RtspResponse* answer);
    void ReadClient(Client* client);
    void TakeClientItems(Client* client);
    void FromFfmpeg(Client* client, const RtspRequest& request, std::string body);
    std::unique_ptr<Track> OpenUdp(const Client& client, int rtpPort, int rtcpPort);
    bool SendOn(Asked* asked);
    void ReadDatagrams(Track* track, Clock::time_point now);
    void ToFfmpeg(Client* client, const std::string& text);
    Client* Served();
    Client* ClientById(uint64_t id);
    void Progress(Clock::time_point now);
    void Publish();
    void PublishLost();
    void SessionClosed();
    void Gone();
    void TearDown();
    // OPTIONS on the session where FFmpeg asked nothing for half its timeout: FFmpeg sends its
    // keep-alive only between packets, and a source that goes quiet would lose the session.
    void KeepAlive(Clock::time_point now);

    RtspRelay& m_relay;
    RtspConnection& m_server;
    Socket m_listener;
    Ready m_listenerReady;
    Ready m_serverReady;
    RelayUrls m_urls;
    RtspResponse m_description;  // what FFmpeg's DESCRIBE is answered with
    std::string m_aggregate;     // the session's control URL, for the TEARDOWN at the end
    std::vector<std::unique_ptr<Client>> m_clients;
    uint64_t m_nextClient = 1;
    std::vector<std::unique_ptr<Track>> m_tracks;
    uint64_t m_lostBefore = 0;  // of the tracks of a session torn down
    uint64_t m_lostShown = 0;
    std::vector<Asked> m_asked;
    OutQueue m_toServer{kMostQueued};
    bool m_sessionOpen = false;                    // a SETUP answered, and no TEARDOWN since
    std::chrono::milliseconds m_keepAlive{30000};  // half the session's timeout
    Clock::time_point m_lastAsked;                 // the last request that went to the server
    bool m_teardownSent = false;
    uint32_t m_teardownSequence = 0;
    bool m_done = false;
    std::unique_ptr<uint8_t[]> m_datagram;
    std::vector<uint8_t> m_frame;  // an interleaved RTCP packet being edited
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RELAYLINK_H
