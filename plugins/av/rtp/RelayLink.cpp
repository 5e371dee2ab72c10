// RelayLink.cpp - the relay's thread: the listener on loopback, FFmpeg's connection, the
// server's, and each track's UDP ports, in one poll loop; interleaved frames and datagrams
// passed on as RelayWatch allows. Requests and answers are RelayRequests.cpp's.
#include "RelayLink.h"

#include <algorithm>

#include "Sdp.h"
#include "Text.h"

namespace sluice::av::rtp {
namespace {

// Connections to the relay's port at once, FFmpeg's among them; a newer one pushes out the
// oldest that has not named the token.
constexpr size_t kMostClients = 4;
constexpr auto kFirstRequestWait = std::chrono::seconds(5);
constexpr size_t kDatagramSize = 65536;
constexpr int kMostDatagrams = 64;  // read from one socket at a wake, so that none starves
constexpr int kMostFills = 8;       // reads of one connection at a wake

}  // namespace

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
            ReadClient(m_clients[i].get());
        }
        for (size_t i = 0; i < m_tracks.size() && !m_done; ++i) {
            ReadDatagrams(m_tracks[i].get(), now);
        }
        if (!m_done && m_serverReady.write && !m_toServer.Flush(m_server.Handle())) {
            Gone();
        }
        if (!m_done) {
            KeepAlive(now);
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
        PublishLost();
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
    // Said before it goes: by the time FFmpeg has the BYE, the reader knows it came.
    if (bye) {
        m_relay.m_bye.store(true, std::memory_order_release);
    }
    client->out.Media(m_frame.data(), 4 + kept);
}

void RtspRelay::Link::ReadClient(Client* client) {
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
        PublishLost();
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
        if (kept > 0 && bye) {
            m_relay.m_bye.store(true, std::memory_order_release);
        }
        if (kept > 0) {
            SendDatagram(track->clientRtcp, track->ffmpegRtcp, data, kept);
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

void RtspRelay::Link::PublishLost() {
    // Before the packet that showed a gap goes on: the reader must see the loss by the time
    // FFmpeg hands out the frame it tore.
    uint64_t lost = m_lostBefore;
    for (const auto& track : m_tracks) {
        lost += track->watch.Lost();
    }
    if (lost != m_lostShown) {
        m_lostShown = lost;
        m_relay.m_lost.store(lost, std::memory_order_release);
    }
}

void RtspRelay::Link::Publish() {
    PublishLost();
    // Interleaved media to FFmpeg waits in its queue until the socket takes it.
    for (const auto& client : m_clients) {
        if (!client->closed && !client->out.Empty() && !client->out.Flush(client->socket)) {
            client->closed = true;
        }
    }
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

}  // namespace sluice::av::rtp
