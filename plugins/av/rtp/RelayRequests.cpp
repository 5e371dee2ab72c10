// RelayRequests.cpp - FFmpeg's requests on to the server and the answers back: DESCRIBE
// answered here, SETUP's ports, the login after a 401, and the session's TEARDOWN at the end.
#include <algorithm>
#include <cstdlib>

#include "AvLog.h"
#include "RelayLink.h"
#include "Text.h"

namespace sluice::av::rtp {
namespace {

// A request of FFmpeg's on its way to the server; a server that takes none for this long
// is gone.
constexpr int kSendMs = 1000;
constexpr auto kTeardownWait = std::chrono::milliseconds(100);
constexpr size_t kMostTracks = 16;
constexpr size_t kMostAsked = 16;  // FFmpeg's requests waiting for the server's answer
constexpr int kReceiveBuffer = 8 * 1024 * 1024;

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

void RtspRelay::Link::FromFfmpeg(Client* client, const RtspRequest& request, std::string body) {
    const uint32_t cseq = RequestSequence(request);
    if (request.method == "DESCRIBE") {
        ToFfmpeg(client, AnswerText(m_description, cseq));
        return;
    }
    if (m_asked.size() >= kMostAsked) {
        // A server that leaves requests unanswered (keep-alives, say) would otherwise fill the
        // list for good: the oldest's answer, should it come, is dropped.
        m_asked.erase(m_asked.begin());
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
    const int granted = SetReceiveBuffer(track->serverRtp, kReceiveBuffer);
    AvLog(KIVLOG_LEVEL_INFO, "%s: UDP receive buffer of %d KiB granted (%d KiB asked for)",
          m_relay.m_settings.shownUrl.c_str(), granted / 1024, kReceiveBuffer / 1024);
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
    m_lastAsked = Clock::now();
    return true;
}

void RtspRelay::Link::KeepAlive(Clock::time_point now) {
    if (!m_sessionOpen || now - m_lastAsked < m_keepAlive) {
        return;
    }
    // Its answer names a sequence number of the relay's own, and goes nowhere.
    if (!m_toServer.FlushAll(m_server.Handle(), kSendMs) ||
        !m_server.Send("OPTIONS", m_relay.m_settings.requestUrl, {}, kSendMs)) {
        Gone();
        return;
    }
    m_lastAsked = now;
}

void RtspRelay::Link::FromServerAnswer(RtspResponse* answer) {
    const std::string* cseq = answer->Header("CSeq");
    if (cseq == nullptr) {
        return;
    }
    const auto sequence = static_cast<uint32_t>(std::strtoul(cseq->c_str(), nullptr, 10));
    if (m_teardownSent && sequence == m_teardownSequence) {
        // 454: the server knows the session no longer, which is as good. Another refusal
        // leaves the session open, for the relay's own TEARDOWN at the stop.
        if (answer->status / 100 == 2 || answer->status == 454) {
            SessionClosed();
        } else {
            m_teardownSent = false;
        }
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
            m_teardownSent = true;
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
        m_keepAlive = std::max(std::chrono::milliseconds(500),
                               std::chrono::milliseconds(int64_t{timeoutS} * 1000 / 2));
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

void RtspRelay::Link::SessionClosed() {
    m_server.SetSession(std::string());
    m_sessionOpen = false;
    m_teardownSent = false;
    for (const auto& track : m_tracks) {
        m_lostBefore += track->watch.Lost();
    }
    m_tracks.clear();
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

}  // namespace sluice::av::rtp
