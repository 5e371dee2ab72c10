// RtspRelay.cpp - the relay's thread: the listener on loopback, FFmpeg's connection, the
// server's, and each track's UDP ports, in one poll loop. What it rewrites is RelayText's,
// what it watches of the media RelayWatch's.
#include "RtspRelay.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "RelayPipe.h"
#include "RelayText.h"
#include "RelayWatch.h"
#include "Sdp.h"
#include "Text.h"

namespace sluice::av::rtp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSliceMs = 20;  // how often the thread looks at the stop
// A request of FFmpeg's on its way to the server; a server that takes none for this long
// is gone.
constexpr int kSendMs = 1000;
constexpr auto kTeardownWait = std::chrono::milliseconds(100);
// Connections to the relay's port at once, FFmpeg's among them; a newer one pushes out the
// oldest that has not named the token.
constexpr size_t kMostClients = 4;
constexpr auto kFirstRequestWait = std::chrono::seconds(5);
constexpr size_t kMostTracks = 16;
constexpr size_t kMostAsked = 16;  // FFmpeg's requests waiting for the server's answer
// What may wait to be written to either side; past it media is dropped.
constexpr size_t kMostQueued = 4 * 1024 * 1024;
constexpr size_t kDatagramSize = 65536;
constexpr int kMostDatagrams = 64;  // read from one socket at a wake, so that none starves
constexpr int kMostFills = 8;       // reads of one connection at a wake
constexpr int kReceiveBuffer = 8 * 1024 * 1024;

struct Ready {
    bool read = false;
    bool write = false;
};

std::string LocalAnswer(int status, const char* reason, uint32_t sequence) {
    RtspResponse answer;
    answer.status = status;
    answer.reason = reason;
    return AnswerText(answer, sequence);
}

std::string* MutableHeader(RtspResponse* answer, std::string_view name) {
    for (auto& [key, value] : answer->headers) {
        if (SameText(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

class RtspRelay::Link {
public:
    explicit Link(RtspRelay& relay);
    bool Listen(std::string* url, std::string* why);
    void Run();

private:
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
    void ReadClient(Client* client, Clock::time_point now);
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
    void SessionClosed();
    void Gone();
    void TearDown();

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
    bool m_sessionOpen = false;  // a SETUP answered, and no TEARDOWN since
    bool m_teardownSent = false;
    uint32_t m_teardownSequence = 0;
    bool m_done = false;
    std::unique_ptr<uint8_t[]> m_datagram;
    std::vector<uint8_t> m_frame;  // an interleaved RTCP packet being edited
};

RtspRelay::Link::Link(RtspRelay& relay)
    : m_relay(relay), m_server(*relay.m_server), m_datagram(new uint8_t[kDatagramSize]) {
    const RtspResponse& described = relay.m_described;
    const std::string& realUrl = relay.m_settings.requestUrl;
    m_description = DescriptionFor(described, realUrl);
    // What the session's TEARDOWN names until FFmpeg's PLAY names it: the base the controls
    // resolve against, or the session's own absolute control.
    const std::string* base = described.Header("Content-Base");
    if (base == nullptr) {
        base = described.Header("Content-Location");
    }
    m_aggregate = base != nullptr && !base->empty() ? *base : realUrl;
    SdpDescription sdp;
    if (ParseSdp(described.body, &sdp) && sdp.control.size() > 7 &&
        SameText(sdp.control.substr(0, 7), "rtsp://")) {
        m_aggregate = sdp.control;
    }
}

bool RtspRelay::Link::Listen(std::string* url, std::string* why) {
    int port = 0;
    if (!m_server.Connected()) {
        *why = "the connection to the server is closed";
        return false;
    }
    if (!ListenLoopback(&m_listener, &port)) {
        *why = "no port on loopback to listen on";
        return false;
    }
    m_urls = RelayUrls(m_relay.m_settings.requestUrl, port, RandomToken());
    if (m_urls.RelayUrl().empty()) {
        *why = "the request URL is no rtsp URL";
        return false;
    }
    *url = m_urls.RelayUrl();
    return true;
}

void RtspRelay::Link::Run() {
    // Bytes the server sent behind its answer to DESCRIBE.
    TakeServerItems(Clock::now());
    while (!m_relay.m_stop.load(std::memory_order_acquire) && !m_done) {
        Wait();
        if (m_relay.m_stop.load(std::memory_order_acquire)) {
            break;
        }
        const Clock::time_point now = Clock::now();
        Accept(now);
        ReadServer(now);
        for (size_t i = 0; i < m_clients.size() && !m_done; ++i) {
            ReadClient(m_clients[i].get(), now);
        }
        for (size_t i = 0; i < m_tracks.size() && !m_done; ++i) {
            ReadDatagrams(m_tracks[i].get(), now);
        }
        if (!m_done && m_serverReady.write && !m_toServer.Flush(m_server.Handle())) {
            Gone();
        }
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                       [&](const std::unique_ptr<Client>& client) {
                                           return client->closed ||
                                                  (!client->served && now > client->firstBy);
                                       }),
                        m_clients.end());
        Publish();
    }
    if (!m_done) {
        TearDown();
    }
    m_clients.clear();
    m_tracks.clear();
    m_asked.clear();
    m_listener.Close();
    m_server.Close();
}

void RtspRelay::Link::Wait() {
    SocketWait waits[kMostWaited];
    Ready* into[kMostWaited];
    size_t count = 0;
    const auto add = [&](const Socket& socket, bool write, Ready* ready) {
        *ready = Ready{};
        if (count < kMostWaited) {
            waits[count] = SocketWait{&socket, write, false, false};
            into[count++] = ready;
        }
    };
    add(m_listener, false, &m_listenerReady);
    add(m_server.Handle(), !m_toServer.Empty(), &m_serverReady);
    for (const auto& client : m_clients) {
        add(client->socket, !client->out.Empty(), &client->ready);
    }
    for (const auto& track : m_tracks) {
        add(track->serverRtp, false, &track->fromServerRtp);
        add(track->serverRtcp, false, &track->fromServerRtcp);
        add(track->clientRtp, false, &track->fromFfmpegRtp);
        add(track->clientRtcp, false, &track->fromFfmpegRtcp);
    }
    if (WaitSockets(waits, count, kSliceMs)) {
        for (size_t i = 0; i < count; ++i) {
            *into[i] = Ready{waits[i].readable, waits[i].writable};
        }
    }
}

void RtspRelay::Link::Accept(Clock::time_point now) {
    Socket accepted;
    for (size_t i = 0; m_listenerReady.read && i < kMostClients; ++i) {
        if (!AcceptConnection(m_listener, &accepted)) {
            return;
        }
        if (m_clients.size() >= kMostClients) {
            const auto oldest =
                std::find_if(m_clients.begin(), m_clients.end(),
                             [](const std::unique_ptr<Client>& client) { return !client->served; });
            if (oldest == m_clients.end()) {
                continue;  // closed as it goes out of scope
            }
            m_clients.erase(oldest);
        }
        m_clients.push_back(std::make_unique<Client>(std::move(accepted), m_server.Limits(),
                                                     m_nextClient++, now + kFirstRequestWait));
    }
}

void RtspRelay::Link::ReadServer(Clock::time_point now) {
    for (int round = 0; m_serverReady.read && round < kMostFills && !m_done; ++round) {
        switch (m_server.Fill()) {
            case RtspConnection::Filled::Some:
                break;
            case RtspConnection::Filled::Nothing:
                return;
            case RtspConnection::Filled::Closed:
            case RtspConnection::Filled::Failed:
                Gone();
                return;
        }
        TakeServerItems(now);
    }
}

bool RtspRelay::Link::TakeServerItems(Clock::time_point now) {
    while (m_server.PendingSize() > 0 && !m_done) {
        const uint8_t* data = m_server.Pending();
        const Framed item = NextFramed(data, m_server.PendingSize(), m_server.Limits());
        if (item.kind == Framed::Kind::Partial) {
            return true;
        }
        if (item.kind == Framed::Kind::HeadTooLong || item.kind == Framed::Kind::BodyTooLong) {
            Gone();  // past what FFmpeg is given: the connection cannot be followed further
            return false;
        }
        if (item.kind == Framed::Kind::Interleaved) {
            FromServerFrame(data, item.size, item.channel, now);
        } else {
            RtspResponse answer;
            const std::string_view head(reinterpret_cast<const char*>(data), item.headSize);
            // A request of the server's is not FFmpeg's to answer: its CSeq would be of the
            // server's count, and nothing here needs one.
            if (ParseResponseHead(head, &answer)) {
                answer.body.assign(reinterpret_cast<const char*>(data) + item.headSize,
                                   item.size - item.headSize);
                FromServerAnswer(&answer);
            }
        }
        m_server.Consume(item.size);
    }
    return !m_done;
}

void RtspRelay::Link::FromServerFrame(const uint8_t* frame, size_t size, uint8_t channel,
                                      Clock::time_point now) {
    const auto found = std::find_if(m_tracks.begin(), m_tracks.end(), [&](const auto& track) {
        return track->tcp && (track->channel == channel || track->rtcpChannel == channel);
    });
    if (found == m_tracks.end()) {
        return;  // a channel no SETUP answered
    }
    Track& track = **found;
    Client* client = Served();
    if (track.channel == channel) {
        bool moved = false;
        if (!track.watch.Rtp(frame + 4, size - 4, now, &moved) || client == nullptr) {
            return;
        }
        if (!client->out.Media(frame, size)) {
            track.watch.Dropped();
            return;
        }
        if (moved) {
            Progress(now);
        }
        return;
    }
    m_frame.assign(frame, frame + size);
    bool bye = false;
    const size_t kept = track.watch.Rtcp(m_frame.data() + 4, size - 4, true, &bye);
    if (kept == 0 || client == nullptr) {
        return;
    }
    m_frame[2] = static_cast<uint8_t>(kept >> 8);
    m_frame[3] = static_cast<uint8_t>(kept);
    if (client->out.Media(m_frame.data(), 4 + kept) && bye) {
        m_relay.m_bye.store(true, std::memory_order_release);
    }
}

void RtspRelay::Link::FromServerAnswer(RtspResponse* answer) {
    const std::string* cseq = answer->Header("CSeq");
    if (cseq == nullptr) {
        return;
    }
    const auto sequence = static_cast<uint32_t>(std::strtoul(cseq->c_str(), nullptr, 10));
    // 454: the server knows the session no longer, which is as good.
    if (m_teardownSent && sequence == m_teardownSequence &&
        (answer->status / 100 == 2 || answer->status == 454)) {
        SessionClosed();
    }
    const auto found = std::find_if(m_asked.begin(), m_asked.end(),
                                    [&](const Asked& asked) { return asked.sequence == sequence; });
    if (found == m_asked.end()) {
        return;  // the answer to a request of the plugin's own, or of a FFmpeg long gone
    }
    Asked& asked = *found;
    if (answer->status == 401 && !asked.retried && m_server.HasLogin() &&
        m_server.Auth().Challenge(answer->Headers("WWW-Authenticate"))) {
        asked.retried = true;
        if (!SendOn(&asked)) {
            Gone();
        } else if (asked.method == "TEARDOWN") {
            m_teardownSequence = asked.sequence;
        }
        return;
    }
    if (asked.method == "SETUP") {
        SetUp(&asked, answer);
    }
    if (Client* client = ClientById(asked.client)) {
        ToFfmpeg(client, AnswerText(*answer, asked.cseq));
    }
    m_asked.erase(found);
}

void RtspRelay::Link::SetUp(Asked* asked, RtspResponse* answer) {
    if (answer->status / 100 != 2) {
        return;  // the ports opened for it close with it
    }
    if (const std::string* session = answer->Header("Session")) {
        int timeoutS = 0;
        m_server.SetSession(SessionId(*session, &timeoutS));
        m_sessionOpen = true;
        m_teardownSent = false;
    }
    std::string* transport = MutableHeader(answer, "Transport");
    TransportReply reply;
    if (transport == nullptr || !ParseTransport(*transport, &reply)) {
        return;
    }
    std::unique_ptr<Track> track;
    if (reply.tcp) {
        track = std::make_unique<Track>(m_relay.m_settings.longestUnit);
        track->tcp = true;
        track->channel = reply.channel;
        track->rtcpChannel = reply.rtcpChannel;
    } else if (asked->track) {
        track = std::move(asked->track);
        track->serverRtpPort = reply.serverPort;
        track->serverRtcpPort = reply.serverRtcpPort;
        if (reply.serverPort > 0) {
            track->serverRtpPeer = WithPort(m_server.Server(), reply.serverPort);
        }
        if (reply.serverRtcpPort > 0) {
            track->serverRtcpPeer = WithPort(m_server.Server(), reply.serverRtcpPort);
        }
        *transport =
            AnsweredTransport(*transport, PortOf(track->ffmpegRtp), PortOf(track->ffmpegRtcp),
                              track->relayPort, track->relayPort + 1);
    } else {
        return;  // UDP answered to an interleaved offer: nothing of it passes here
    }
    if (reply.hasSsrc) {
        track->watch.Named(reply.ssrc);
    }
    m_tracks.push_back(std::move(track));
}

void RtspRelay::Link::ReadClient(Client* client, Clock::time_point now) {
    for (int round = 0; client->ready.read && round < kMostFills && !client->closed; ++round) {
        const InBuffer::Filled filled = client->in.Fill(client->socket);
        if (filled == InBuffer::Filled::Nothing) {
            break;
        }
        if (filled != InBuffer::Filled::Some) {
            client->closed = true;  // the session stays the server's until the stop
            return;
        }
        TakeClientItems(client);
    }
    if (!client->closed && !client->out.Empty() && !client->out.Flush(client->socket)) {
        client->closed = true;
    }
    if (!client->served && now > client->firstBy) {
        client->closed = true;
    }
}

void RtspRelay::Link::TakeClientItems(Client* client) {
    while (client->in.PendingSize() > 0 && !client->closed && !m_done) {
        const uint8_t* data = client->in.Pending();
        const Framed item = NextFramed(data, client->in.PendingSize(), m_server.Limits());
        if (item.kind == Framed::Kind::Partial) {
            return;
        }
        if (item.kind == Framed::Kind::HeadTooLong || item.kind == Framed::Kind::BodyTooLong ||
            (item.kind == Framed::Kind::Interleaved && !client->served)) {
            client->closed = true;
            return;
        }
        if (item.kind == Framed::Kind::Interleaved) {
            m_toServer.Media(data, item.size);  // RTCP of FFmpeg's: dropped when the queue is full
        } else {
            RtspRequest request;
            const bool parsed = ParseRequestHead(
                std::string_view(reinterpret_cast<const char*>(data), item.headSize), &request);
            if (!client->served) {
                // Only FFmpeg knows the token: anyone else on this host is shut out.
                if (!parsed || !m_urls.Names(request.url)) {
                    client->closed = true;
                    return;
                }
                for (const auto& other : m_clients) {
                    other->closed = other->closed || other->served;  // FFmpeg came again
                }
                client->served = true;
            }
            if (parsed) {
                FromFfmpeg(client, request,
                           std::string(reinterpret_cast<const char*>(data) + item.headSize,
                                       item.size - item.headSize));
            }
        }
        client->in.Consume(item.size);
    }
}

void RtspRelay::Link::FromFfmpeg(Client* client, const RtspRequest& request, std::string body) {
    const uint32_t cseq = RequestSequence(request);
    if (request.method == "DESCRIBE") {
        ToFfmpeg(client, AnswerText(m_description, cseq));
        return;
    }
    if (m_asked.size() >= kMostAsked) {
        ToFfmpeg(client, LocalAnswer(503, "Service Unavailable", cseq));
        return;
    }
    Asked asked;
    asked.cseq = cseq;
    asked.client = client->id;
    asked.method = request.method;
    asked.url = m_urls.ToServer(request.url);
    asked.body = std::move(body);
    std::string transport;
    const std::string* offered = request.Header("Transport");
    int rtpPort = 0;
    int rtcpPort = 0;
    if (request.method == "SETUP") {
        if (m_tracks.size() >= kMostTracks) {
            ToFfmpeg(client, LocalAnswer(453, "Not Enough Bandwidth", cseq));
            return;
        }
        if (offered != nullptr && ClientPorts(*offered, &rtpPort, &rtcpPort)) {
            asked.track = OpenUdp(*client, rtpPort, rtcpPort);
            if (!asked.track) {
                ToFfmpeg(client, LocalAnswer(461, "Unsupported Transport", cseq));
                return;
            }
            transport = WithClientPorts(*offered, asked.track->serverSidePort,
                                        asked.track->serverSidePort + 1);
        }
    } else if (request.method == "PLAY") {
        m_aggregate = asked.url;
    }
    asked.headers =
        ForwardedHeaders(request, asked.body.size(), transport.empty() ? nullptr : &transport);
    if (!SendOn(&asked)) {
        Gone();
        return;
    }
    if (request.method == "TEARDOWN") {
        m_teardownSent = true;
        m_teardownSequence = asked.sequence;
    }
    m_asked.push_back(std::move(asked));
}

std::unique_ptr<RtspRelay::Link::Track> RtspRelay::Link::OpenUdp(const Client& client, int rtpPort,
                                                                 int rtcpPort) {
    auto track = std::make_unique<Track>(m_relay.m_settings.longestUnit);
    if (!OpenUdpPair(m_server.Handle(), &track->serverRtp, &track->serverRtcp,
                     &track->serverSidePort) ||
        !OpenUdpPair(client.socket, &track->clientRtp, &track->clientRtcp, &track->relayPort)) {
        return nullptr;
    }
    SetReceiveBuffer(track->serverRtp, kReceiveBuffer);
    track->ffmpegRtp = WithPort(client.peer, rtpPort);
    track->ffmpegRtcp = WithPort(client.peer, rtcpPort);
    return track;
}

bool RtspRelay::Link::SendOn(Asked* asked) {
    // What waits for the server goes first, so that the request does not land inside a frame.
    if (!m_toServer.FlushAll(m_server.Handle(), kSendMs) ||
        !m_server.Send(asked->method, asked->url, asked->headers, kSendMs)) {
        return false;
    }
    if (!asked->body.empty() &&
        !SendAll(m_server.Handle(), asked->body.data(), asked->body.size(), kSendMs)) {
        return false;
    }
    asked->sequence = m_server.LastSequence();
    return true;
}

void RtspRelay::Link::ReadDatagrams(Track* track, Clock::time_point now) {
    if (track->tcp) {
        return;
    }
    uint8_t* data = m_datagram.get();
    Peer from;
    long got = 0;
    const Peer& server = m_server.Server();
    for (int i = 0; track->fromServerRtp.read && i < kMostDatagrams &&
                    (got = ReceiveDatagram(track->serverRtp, data, kDatagramSize, &from)) >= 0;
         ++i) {
        bool moved = false;
        if (!SameHost(from, server) ||
            !track->watch.Rtp(data, static_cast<size_t>(got), now, &moved)) {
            continue;
        }
        if (!SendDatagram(track->clientRtp, track->ffmpegRtp, data, static_cast<size_t>(got))) {
            track->watch.Dropped();
        } else if (moved) {
            Progress(now);
        }
    }
    for (int i = 0; track->fromServerRtcp.read && i < kMostDatagrams &&
                    (got = ReceiveDatagram(track->serverRtcp, data, kDatagramSize, &from)) >= 0;
         ++i) {
        if (!SameHost(from, server)) {
            continue;
        }
        // A BYE is the server's only from where its RTCP comes: any other port on its host
        // might be another program.
        const bool trusted = track->serverRtcpPort > 0 && PortOf(from) == track->serverRtcpPort;
        bool bye = false;
        const size_t kept = track->watch.Rtcp(data, static_cast<size_t>(got), trusted, &bye);
        if (kept > 0 && SendDatagram(track->clientRtcp, track->ffmpegRtcp, data, kept) && bye) {
            m_relay.m_bye.store(true, std::memory_order_release);
        }
    }
    // FFmpeg's receiver reports and the packets it opens a NAT's way with go on to the server.
    const struct {
        const Ready& ready;
        const Socket& in;
        const Peer& ffmpeg;
        const Socket& out;
        const Peer& to;
        bool known;
    } ways[] = {
        {track->fromFfmpegRtp, track->clientRtp, track->ffmpegRtp, track->serverRtp,
         track->serverRtpPeer, track->serverRtpPort > 0},
        {track->fromFfmpegRtcp, track->clientRtcp, track->ffmpegRtcp, track->serverRtcp,
         track->serverRtcpPeer, track->serverRtcpPort > 0},
    };
    for (const auto& way : ways) {
        for (int i = 0; way.ready.read && i < kMostDatagrams &&
                        (got = ReceiveDatagram(way.in, data, kDatagramSize, &from)) >= 0;
             ++i) {
            if (way.known && SameHost(from, way.ffmpeg) && PortOf(from) == PortOf(way.ffmpeg)) {
                SendDatagram(way.out, way.to, data, static_cast<size_t>(got));
            }
        }
    }
}

void RtspRelay::Link::ToFfmpeg(Client* client, const std::string& text) {
    if (!client->out.Message(text.data(), text.size()) || !client->out.Flush(client->socket)) {
        client->closed = true;  // it reads nothing, or its connection failed
    }
}

RtspRelay::Link::Client* RtspRelay::Link::Served() {
    for (const auto& client : m_clients) {
        if (client->served && !client->closed) {
            return client.get();
        }
    }
    return nullptr;
}

RtspRelay::Link::Client* RtspRelay::Link::ClientById(uint64_t id) {
    for (const auto& client : m_clients) {
        if (client->id == id && !client->closed) {
            return client.get();
        }
    }
    return nullptr;
}

void RtspRelay::Link::Progress(Clock::time_point now) {
    m_relay.m_progress.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

void RtspRelay::Link::Publish() {
    uint64_t lost = m_lostBefore;
    for (const auto& track : m_tracks) {
        lost += track->watch.Lost();
    }
    if (lost != m_lostShown) {
        m_lostShown = lost;
        m_relay.m_lost.store(lost, std::memory_order_relaxed);
    }
    // Interleaved media to FFmpeg waits in its queue until the socket takes it.
    for (const auto& client : m_clients) {
        if (!client->closed && !client->out.Empty() && !client->out.Flush(client->socket)) {
            client->closed = true;
        }
    }
}

void RtspRelay::Link::SessionClosed() {
    m_server.SetSession(std::string());
    m_sessionOpen = false;
    m_teardownSent = false;
    for (const auto& track : m_tracks) {
        m_lostBefore += track->watch.Lost();
    }
    m_tracks.clear();
}

void RtspRelay::Link::Gone() {
    m_relay.m_gone.store(true, std::memory_order_release);
    m_done = true;
    // FFmpeg sees its connection close now (at the end of this round), instead of waiting
    // out its timeout.
    for (const auto& client : m_clients) {
        client->closed = true;
    }
}

void RtspRelay::Link::TearDown() {
    if (!m_sessionOpen || !m_server.Connected()) {
        return;
    }
    const Clock::time_point deadline = Clock::now() + kTeardownWait;
    const auto leftMs = [&] {
        return static_cast<int>(std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    // FFmpeg's own TEARDOWN, sent on already, serves; else the relay sends one, whatever FFmpeg
    // did, so that a camera that keeps one session takes the next run.
    if (!m_teardownSent) {
        if (!m_toServer.FlushAll(m_server.Handle(), leftMs()) ||
            !m_server.Send("TEARDOWN", m_aggregate, {}, leftMs())) {
            return;
        }
        m_teardownSent = true;
        m_teardownSequence = m_server.LastSequence();
    }
    // Its answer is waited for within the same moment: what the server sent before it is read
    // meanwhile, since closing on unread bytes resets the connection, and may take the
    // TEARDOWN with it where it has not left yet.
    while (m_sessionOpen && Clock::now() < deadline) {
        const Socket* sockets[1] = {&m_server.Handle()};
        bool ready[1] = {false};
        WaitReadable(sockets, 1, std::min(leftMs(), kSliceMs), ready);
        if (ready[0]) {
            const RtspConnection::Filled filled = m_server.Fill();
            if (filled == RtspConnection::Filled::Closed ||
                filled == RtspConnection::Filled::Failed) {
                return;
            }
            m_clients.clear();  // nothing more goes to FFmpeg: only the answer is looked for
            m_tracks.clear();
            TakeServerItems(Clock::now());
        }
    }
}

RtspRelay::RtspRelay(std::unique_ptr<RtspConnection> server, RtspResponse described,
                     const Settings& settings)
    : m_server(std::move(server)), m_described(std::move(described)), m_settings(settings) {}

RtspRelay::~RtspRelay() {
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool RtspRelay::Start(std::string* url, std::string* why) {
    url->clear();
    if (!m_server) {
        *why = "no connection to the server";
        return false;
    }
    auto link = std::make_unique<Link>(*this);
    if (!link->Listen(url, why)) {
        url->clear();
        return false;
    }
    m_link = std::move(link);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void RtspRelay::Serve() {
    m_link->Run();
}

}  // namespace sluice::av::rtp
