// RawRtspClient.cpp - requests out, answers and media in, through one poll.
#include "RawRtspClient.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace sluice::avtest {

bool RawRtspClient::Connect(int port) {
    Close();
    m_fd = ConnectTcp(port);
    m_closed = false;
    return m_fd >= 0;
}

void RawRtspClient::Close() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool RawRtspClient::Write(const std::string& bytes) {
    return m_fd >= 0 && SendAll(m_fd, bytes, [] { return true; });
}

RawRtspClient::Answer RawRtspClient::Send(const std::string& method, const std::string& url,
                                          const std::string& headers,
                                          std::chrono::milliseconds timeout) {
    std::string request =
        method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) + "\r\n";
    if (!m_session.empty()) {
        request += "Session: " + m_session + "\r\n";
    }
    request += headers + "\r\n";
    const std::string cseq = std::to_string(m_cseq);
    if (!Write(request)) {
        return {};
    }
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if (it->Header("CSeq") == cseq) {
                Answer answer = *it;
                m_answers.erase(it);
                const std::string session = answer.Header("Session");
                if (!session.empty()) {
                    m_session = session.substr(0, session.find(';'));
                }
                return answer;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= until ||
            !Pump(std::chrono::duration_cast<std::chrono::milliseconds>(until - now))) {
            return {};
        }
    }
}

RawRtspClient::Answer RawRtspClient::SetupUdp(const std::string& url) {
    auto ports = std::make_unique<UdpPair>();
    if (!ports->Open()) {
        return {};
    }
    const std::string transport =
        "Transport: RTP/AVP;unicast;client_port=" + std::to_string(ports->port) + "-" +
        std::to_string(ports->port + 1) + "\r\n";
    m_ports.push_back(std::move(ports));
    return Send("SETUP", url, transport);
}

RawRtspClient::Answer RawRtspClient::SetupTcp(const std::string& url, int channel) {
    return Send("SETUP", url,
                "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                    std::to_string(channel + 1) + "\r\n");
}

std::vector<RawRtspClient::Packet> RawRtspClient::Receive(size_t count,
                                                          std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    while (m_packets.size() < count) {
        const Clock::time_point now = Clock::now();
        if (now >= until) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (!Pump(left) && m_ports.empty()) {
            break;
        }
    }
    std::vector<Packet> got;
    got.swap(m_packets);
    return got;
}

void RawRtspClient::SendUdpRtcp(int track, int port, const Bytes& packet) {
    SendDatagram(m_ports[static_cast<size_t>(track)]->rtcp, port, packet.data(), packet.size());
}

bool RawRtspClient::SendInterleaved(uint8_t channel, const Bytes& packet) {
    const Bytes frame = InterleavedFrame(channel, packet);
    return Write(std::string(frame.begin(), frame.end()));
}

bool RawRtspClient::Pump(std::chrono::milliseconds timeout) {
    std::vector<pollfd> ready;
    const bool tcp = m_fd >= 0 && !m_closed;
    if (tcp) {
        ready.push_back({m_fd, POLLIN, 0});
    }
    for (const auto& ports : m_ports) {
        ready.push_back({ports->rtp, POLLIN, 0});
        ready.push_back({ports->rtcp, POLLIN, 0});
    }
    if (ready.empty()) {
        return false;
    }
    // Short steps: a caller waiting for an answer looks at what came in between.
    if (poll(ready.data(), ready.size(), static_cast<int>(std::min<long>(timeout.count(), 50))) <=
        0) {
        return tcp;
    }
    const size_t first = tcp ? 1 : 0;
    for (size_t i = first; i < ready.size(); ++i) {
        Packet packet;
        while ((ready[i].revents & POLLIN) != 0 &&
               ReceiveDatagram(ready[i].fd, &packet.bytes, &packet.from)) {
            packet.at = Clock::now();
            packet.track = static_cast<int>((i - first) / 2);
            packet.rtcp = (i - first) % 2 == 1;
            m_packets.push_back(packet);
        }
    }
    if (!tcp || (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return tcp;
    }
    char chunk[65536];
    const ssize_t n = read(m_fd, chunk, sizeof chunk);
    if (n <= 0) {
        m_closed = true;
        return false;
    }
    m_in.append(chunk, static_cast<size_t>(n));
    for (WirePiece piece = NextPiece(m_in); piece.kind != WirePiece::Kind::kIncomplete;
         piece = NextPiece(m_in)) {
        if (piece.kind == WirePiece::Kind::kFrame) {
            Packet packet;
            packet.at = Clock::now();
            packet.channel = piece.channel;
            packet.bytes.assign(m_in.begin() + 4, m_in.begin() + static_cast<long>(piece.size));
            m_packets.push_back(packet);
        } else {
            Answer answer;
            answer.head = m_in.substr(0, piece.headSize);
            answer.body = m_in.substr(piece.headSize, piece.size - piece.headSize);
            answer.status = StatusOf(answer.head);
            m_answers.push_back(answer);
        }
        m_in.erase(0, piece.size);
    }
    return true;
}

}  // namespace sluice::avtest
