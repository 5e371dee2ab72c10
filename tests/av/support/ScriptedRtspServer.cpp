// ScriptedRtspServer.cpp - the script, played over a socket of its own.
#include "ScriptedRtspServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

extern "C" {
#include <libavutil/md5.h>
}

namespace sluice::avtest {
namespace {

using Bytes = std::vector<uint8_t>;

bool Readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 50) > 0;
}

std::string Md5Hex(const std::string& text) {
    uint8_t sum[16];
    av_md5_sum(sum, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    }
    return hex;
}

// A header's value in a request, or "".
std::string HeaderOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = request.find_first_not_of(' ', at + name.size() + 3);
    return request.substr(from, request.find("\r\n", from) - from);
}

std::string DigestParameter(const std::string& header, const std::string& name) {
    const size_t at = header.find(name + "=\"");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + name.size() + 2;
    return header.substr(from, header.find('"', from) - from);
}

void SendFrom(const char* host, int port, const std::vector<Bytes>& packets) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, host, &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (const Bytes& packet : packets) {
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
}

}  // namespace

ScriptedRtspServer::ScriptedRtspServer(Script script) : m_script(std::move(script)) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 8) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        m_port = ntohs(address.sin_port);
    }
    m_thread = std::thread([this] { Serve(); });
}

ScriptedRtspServer::~ScriptedRtspServer() {
    m_stop = true;
    m_thread.join();
    close(m_fd);
}

std::string ScriptedRtspServer::Url(const std::string& login) const {
    return "rtsp://" + login + "127.0.0.1:" + std::to_string(m_port) + "/cam";
}

std::vector<std::string> ScriptedRtspServer::Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void ScriptedRtspServer::Serve() {
    while (!m_stop) {
        if (!Readable(m_fd)) {
            continue;
        }
        const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ++m_connections;
            Talk(client);
            close(client);
        }
    }
}

void ScriptedRtspServer::Talk(int client) {
    std::string pending;
    char chunk[4096];
    while (!m_stop) {
        if (!Readable(client)) {
            continue;
        }
        const ssize_t n = read(client, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        pending.append(chunk, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            const std::string request = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
            }
            bool play = false;
            const std::string reply = Answer(request, &play);
            if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
            if (play) {
                SendMedia(client);
            }
        }
    }
}

bool ScriptedRtspServer::LoginHolds(const std::string& request, const std::string& method) const {
    if (m_script.password.empty()) {
        return true;
    }
    const std::string header = HeaderOf(request, "Authorization");
    if (header.rfind("Digest ", 0) != 0 || DigestParameter(header, "nonce") != "n0nce") {
        return false;
    }
    const std::string uri = DigestParameter(header, "uri");
    const std::string ha1 = Md5Hex("admin:cam:" + m_script.password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return DigestParameter(header, "username") == "admin" &&
           DigestParameter(header, "response") == Md5Hex(ha1 + ":n0nce:" + ha2);
}

std::string ScriptedRtspServer::Answer(const std::string& request, bool* play) {
    const std::string method = request.substr(0, request.find(' '));
    const std::string cseq = HeaderOf(request, "CSeq");
    std::string status = "200 OK";
    std::string head;
    std::string body;
    if (!LoginHolds(request, method)) {
        status = "401 Unauthorized";
        head += "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\"\r\n";
    } else if (method == "DESCRIBE") {
        body =
            "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
        head += "Content-Base: " + Url() + "/\r\nContent-Type: application/sdp\r\n";
    } else if (method == "SETUP") {
        const std::string transport = HeaderOf(request, "Transport");
        const size_t port = transport.find("client_port=");
        if (port == std::string::npos) {
            head += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
            m_udpPort = 0;
        } else if (m_script.refuseUdp) {
            status = "461 Unsupported Transport";
        } else {
            m_udpPort = std::stoi(transport.substr(port + 12));
            head += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(m_udpPort) + "-" +
                    std::to_string(m_udpPort + 1) + ";server_port=6970-6971\r\n";
        }
        head += "Session: 12345678;timeout=60\r\n";
    } else if (method == "PLAY") {
        head += "Session: 12345678\r\nRange: npt=0.000-\r\n";
        *play = true;
    }
    return "RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n" + head +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void ScriptedRtspServer::SendMedia(int client) {
    if (m_udpPort != 0) {
        SendFrom("127.0.0.2", m_udpPort, m_script.intruder);
        SendFrom("127.0.0.1", m_udpPort, m_script.packets);
        return;
    }
    for (const Bytes& packet : m_script.packets) {
        Bytes framed = {'$', 0, static_cast<uint8_t>(packet.size() >> 8),
                        static_cast<uint8_t>(packet.size())};
        framed.insert(framed.end(), packet.begin(), packet.end());
        send(client, framed.data(), framed.size(), MSG_NOSIGNAL);
    }
}

}  // namespace sluice::avtest
