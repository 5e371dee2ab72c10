// The relay FFmpeg's RTSP client reads through (plugins/av/rtp/RtspRelay): its text rewriting
// and media watch alone; then driven directly,
// with a small server of this file's own on one side and a stand-in for FFmpeg on the other,
// for what must pass, be rewritten or be held back; then through the plugin with low_latency=0,
// against the scripted server (one DESCRIBE, a TEARDOWN at the stop, no password anywhere) and
// the GStreamer server (video with audio, and a live mount, over UDP and TCP).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AvClient.h"
#include "CatRun.h"
#include "RtspServer.h"
#include "ScriptedRtspServer.h"
#include "TestPaths.h"
#include "rtp/RelayText.h"
#include "rtp/RelayWatch.h"
#include "rtp/RtspConnection.h"
#include "rtp/RtspRelay.h"
#include "rtp/RtspUrl.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using av::rtp::RtspRelay;

// ---- packets ---------------------------------------------------------------------------------

void Put32(Bytes* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<uint8_t>(value >> shift));
    }
}

Bytes Rtp(uint16_t sequence, uint32_t timestamp, uint32_t ssrc, bool marker, size_t payload = 100) {
    Bytes packet = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
                    static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
    Put32(&packet, timestamp);
    Put32(&packet, ssrc);
    packet.push_back(0x41);  // a slice's NAL header, then its bytes
    packet.resize(12 + payload, 0x5a);
    return packet;
}

// A sender report of `ssrc`: 28 bytes.
Bytes SenderReport(uint32_t ssrc) {
    Bytes packet = {0x80, 200, 0, 6};
    Put32(&packet, ssrc);
    for (int i = 0; i < 5; ++i) {
        Put32(&packet, 0x01020304);
    }
    return packet;
}

Bytes Bye(uint32_t ssrc) {
    Bytes packet = {0x81, 203, 0, 1};
    Put32(&packet, ssrc);
    return packet;
}

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

Bytes Interleaved(uint8_t channel, const Bytes& packet) {
    Bytes framed = {'$', channel, static_cast<uint8_t>(packet.size() >> 8),
                    static_cast<uint8_t>(packet.size())};
    framed.insert(framed.end(), packet.begin(), packet.end());
    return framed;
}

std::string HeaderOf(const std::string& message, const std::string& name) {
    const size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = message.find_first_not_of(' ', at + name.size() + 3);
    return message.substr(from, message.find("\r\n", from) - from);
}

int Count(const std::vector<std::string>& requests, const std::string& method) {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.rfind(method + " ", 0) == 0;
    }));
}

// ---- sockets ---------------------------------------------------------------------------------

int Listen(const char* host, int type, int* port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Readable(int fd, std::chrono::milliseconds wait) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

void SendTo(int fd, int port, const Bytes& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// One datagram within `wait`, with the port it came from.
bool ReceiveFrom(int fd, std::chrono::milliseconds wait, Bytes* packet, int* port) {
    if (!Readable(fd, wait)) {
        return false;
    }
    packet->resize(65536);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got =
        recvfrom(fd, packet->data(), packet->size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) {
        return false;
    }
    packet->resize(static_cast<size_t>(got));
    *port = ntohs(from.sin_port);
    return true;
}

// The port of an rtsp://127.0.0.1:PORT/... URL.
int PortOfUrl(const std::string& url) {
    const size_t colon = url.find(':', 7);
    return std::atoi(url.c_str() + colon + 1);
}

// ---- a server of this file's own -------------------------------------------------------------

// One H.264 track; SETUP answered over UDP or TCP as asked; media only when the test pushes it,
// on any channel and from either of its UDP ports, so that RTCP and BYEs come on cue.
struct TinySettings {
    bool contentBase = true;
    std::string ssrc;               // named in SETUP's answer when not empty
    bool refuseFirstSetup = false;  // 401 once, as a server whose nonce went stale would
};

class TinyServer {
public:
    explicit TinyServer(TinySettings settings = {}) : m_settings(std::move(settings)) {
        m_fd = Listen("127.0.0.1", SOCK_STREAM, &m_port);
        m_rtp = Listen("127.0.0.1", SOCK_DGRAM, &m_rtpPort);
        m_rtcp = Listen("127.0.0.1", SOCK_DGRAM, &m_rtcpPort);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TinyServer() {
        m_stop = true;
        m_thread.join();
        Hang();
        close(m_fd);
        close(m_rtp);
        close(m_rtcp);
    }

    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/cam"; }
    int RtpPort() const { return m_rtpPort; }
    int RtcpPort() const { return m_rtcpPort; }
    int RtpSocket() const { return m_rtp; }
    int RtcpSocket() const { return m_rtcp; }
    int ClientPort() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clientPort;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    bool WaitFor(const std::string& method, int count, std::chrono::milliseconds wait) {
        const auto until = Clock::now() + wait;
        while (Count(Requests(), method) < count) {
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void Push(const Bytes& bytes) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_client >= 0) {
            send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    void Hang() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_client >= 0) {
            close(m_client);
            m_client = -1;
        }
    }

private:
    void Serve() {
        std::string pending;
        while (!m_stop) {
            int client = -1;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                client = m_client;
            }
            if (client < 0) {
                if (Readable(m_fd, 20ms)) {
                    const int accepted = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_client = accepted;
                    pending.clear();
                }
                continue;
            }
            if (!Readable(client, 20ms)) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = recv(client, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    Hang();
                }
                continue;
            }
            pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                const std::string request = pending.substr(0, end + 2);
                pending.erase(0, end + 4);
                const std::string reply = Answer(request);
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
                if (m_client >= 0) {
                    send(m_client, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
    }

    std::string Answer(const std::string& request) {
        const std::string method = request.substr(0, request.find(' '));
        std::string status = "200 OK";
        std::string head;
        std::string body;
        if (method == "DESCRIBE") {
            body =
                "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tiny\r\nt=0 0\r\na=control:*\r\n"
                "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
            head += "Content-Type: application/sdp\r\n";
            if (m_settings.contentBase) {
                head += "Content-Base: " + Url() + "/\r\n";
            }
        } else if (method == "SETUP" && m_settings.refuseFirstSetup && !m_refused) {
            m_refused = true;
            status = "401 Unauthorized";
            head += "WWW-Authenticate: Basic realm=\"tiny\"\r\n";
        } else if (method == "SETUP") {
            const std::string transport = HeaderOf(request, "Transport");
            const size_t port = transport.find("client_port=");
            const std::string ssrc = m_settings.ssrc.empty() ? "" : ";ssrc=" + m_settings.ssrc;
            if (port == std::string::npos) {
                head += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1" + ssrc + "\r\n";
            } else {
                const int client = std::stoi(transport.substr(port + 12));
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_clientPort = client;
                }
                head += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(client) + "-" +
                        std::to_string(client + 1) + ";server_port=" + std::to_string(m_rtpPort) +
                        "-" + std::to_string(m_rtcpPort) + ";source=127.0.0.1" + ssrc + "\r\n";
            }
            head += "Session: 77;timeout=60\r\n";
        } else if (method == "PLAY") {
            head += "Session: 77\r\nRange: npt=0.000-\r\n";
        }
        return "RTSP/1.0 " + status + "\r\nCSeq: " + HeaderOf(request, "CSeq") + "\r\n" + head +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    TinySettings m_settings;
    int m_fd = -1;
    int m_port = 0;
    int m_rtp = -1;
    int m_rtpPort = 0;
    int m_rtcp = -1;
    int m_rtcpPort = 0;
    bool m_refused = false;  // the server's thread only
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    int m_client = -1;                    // guarded by m_lock
    int m_clientPort = 0;                 // guarded by m_lock
    std::vector<std::string> m_requests;  // guarded by m_lock
    std::thread m_thread;
};

// ---- a stand-in for FFmpeg -------------------------------------------------------------------

class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const std::string& relayUrl) : m_fd(ConnectTo(PortOfUrl(relayUrl))) {}
    ~FakeFfmpeg() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    bool Connected() const { return m_fd >= 0; }

    // Sends a request with `cseq` and waits for its answer, stepping over media.
    std::string Ask(const std::string& method, const std::string& url, int cseq,
                    const std::string& headers = "") {
        const std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                                 "\r\nUser-Agent: Lavf\r\n" + headers + "\r\n";
        send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string answer;
        uint8_t channel = 0;
        Bytes packet;
        while (Next(&answer, &channel, &packet, 3s)) {
            if (!answer.empty()) {
                return answer;
            }
        }
        return {};
    }
    // The next interleaved frame within `wait`.
    bool Frame(uint8_t* channel, Bytes* packet, std::chrono::milliseconds wait) {
        std::string answer;
        while (Next(&answer, channel, packet, wait)) {
            if (answer.empty()) {
                return true;
            }
        }
        return false;
    }
    // True when the relay closes the connection within `wait`, with nothing read before.
    bool ClosedWithoutAWord(std::chrono::milliseconds wait) {
        char byte;
        return Readable(m_fd, wait) && recv(m_fd, &byte, 1, 0) == 0 && m_in.empty();
    }
    void Send(const std::string& text) { send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }

private:
    // An answer (in `*answer`) or a frame, whichever comes first.
    bool Next(std::string* answer, uint8_t* channel, Bytes* packet,
              std::chrono::milliseconds wait) {
        answer->clear();
        const auto until = Clock::now() + wait;
        for (;;) {
            if (!m_in.empty() && m_in[0] == '$' && m_in.size() >= 4) {
                const size_t length =
                    size_t{static_cast<uint8_t>(m_in[2])} << 8 | static_cast<uint8_t>(m_in[3]);
                if (m_in.size() >= 4 + length) {
                    *channel = static_cast<uint8_t>(m_in[1]);
                    packet->assign(m_in.begin() + 4, m_in.begin() + 4 + length);
                    m_in.erase(0, 4 + length);
                    return true;
                }
            } else if (!m_in.empty() && m_in[0] != '$') {
                const size_t end = m_in.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const std::string length = HeaderOf(m_in.substr(0, end + 2), "Content-Length");
                    const size_t total = end + 4 + std::strtoul(length.c_str(), nullptr, 10);
                    if (m_in.size() >= total) {
                        *answer = m_in.substr(0, total);
                        m_in.erase(0, total);
                        return true;
                    }
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !Readable(m_fd, left)) {
                return false;
            }
            char chunk[65536];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            m_in.append(chunk, static_cast<size_t>(n));
        }
    }

    int m_fd;
    std::string m_in;
};

// ---- the relay, as the plugin starts it -----------------------------------------------------

struct Relayed {
    Relayed() = default;
    Relayed(Relayed&&) = default;
    // The relay's stop, its TEARDOWN included, calls nothing of the plugin's either.
    ~Relayed() {
        relay.reset();
        EXPECT_FALSE(calledAside->load()) << "the relay's thread called into the plugin";
    }

    std::unique_ptr<RtspRelay> relay;
    std::string url;  // what FFmpeg would open
    std::string realUrl;
    std::shared_ptr<std::atomic<bool>> calledAside = std::make_shared<std::atomic<bool>>(false);
};

// DESCRIBE on a connection of its own, as the plugin asks it, then the relay with that
// connection. The connection's stop check notes a call from any thread but the test's: the
// relay's thread must never call into the plugin.
Relayed StartRelay(const std::string& serverUrl, size_t longestUnit = 8 * 1024 * 1024) {
    Relayed relayed;
    av::rtp::RtspTarget target;
    EXPECT_TRUE(av::rtp::SplitRtspUrl(serverUrl, &target));
    const std::thread::id test = std::this_thread::get_id();
    auto aside = relayed.calledAside;
    auto connection = std::make_unique<av::rtp::RtspConnection>(
        target.user, target.password, target.requestUrl, [test, aside] {
            if (std::this_thread::get_id() != test) {
                aside->store(true);
            }
            return true;
        });
    EXPECT_TRUE(connection->Connect(target.host, target.port, 2000).Ok());
    av::rtp::RtspResponse described;
    EXPECT_TRUE(connection
                    ->Ask("DESCRIBE", target.requestUrl, {"Accept: application/sdp"},
                          Clock::now() + 2s, &described)
                    .Ok());
    EXPECT_EQ(described.status, 200);
    RtspRelay::Settings settings;
    settings.shownUrl = target.requestUrl;
    settings.requestUrl = target.requestUrl;
    settings.longestUnit = longestUnit;
    relayed.realUrl = target.requestUrl;
    relayed.relay = std::make_unique<RtspRelay>(std::move(connection), described, settings);
    std::string why;
    EXPECT_TRUE(relayed.relay->Start(&relayed.url, &why)) << why;
    return relayed;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// OPTIONS with the relay's URL first, as FFmpeg begins: what makes the connection served.
void Greet(FakeFfmpeg& ffmpeg, const Relayed& relayed) {
    const std::string options = ffmpeg.Ask("OPTIONS", relayed.url, 1);
    ASSERT_NE(options.find("RTSP/1.0 200"), std::string::npos) << options;
}

// SETUP over TCP and PLAY, through the relay.
void PlayOverTcp(FakeFfmpeg& ffmpeg, const Relayed& relayed, const TinyServer& server) {
    Greet(ffmpeg, relayed);
    const std::string setup = ffmpeg.Ask("SETUP", server.Url() + "/track1", 3,
                                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_NE(setup.find("RTSP/1.0 200"), std::string::npos) << setup;
    const std::string play = ffmpeg.Ask("PLAY", server.Url() + "/", 4, "Session: 77\r\n");
    ASSERT_NE(play.find("RTSP/1.0 200"), std::string::npos) << play;
}

// ---- what the relay rewrites and watches, without sockets ------------------------------------

TEST(RelayTextTest, TheRelaysUrlStandsForTheServersOrigin) {
    const av::rtp::RelayUrls urls("rtsp://cam.example:8554/live/main?ch=1", 4000, "ab12");
    EXPECT_EQ(urls.RelayUrl(), "rtsp://127.0.0.1:4000/ab12/live/main?ch=1");
    EXPECT_TRUE(urls.Names("rtsp://127.0.0.1:4000/ab12/live/main?ch=1"));
    EXPECT_TRUE(urls.Names("rtsp://127.0.0.1:4000/ab12"));
    EXPECT_FALSE(urls.Names("rtsp://127.0.0.1:4000/ab123/live"));  // another token
    EXPECT_FALSE(urls.Names("rtsp://127.0.0.1:4000/live/main"));
    EXPECT_EQ(urls.ToServer("rtsp://127.0.0.1:4000/ab12/live/main/trackID=1"),
              "rtsp://cam.example:8554/live/main/trackID=1");
    // A URL the description named goes as it is.
    EXPECT_EQ(urls.ToServer("rtsp://cam.example:8554/x"), "rtsp://cam.example:8554/x");
    EXPECT_EQ(av::rtp::RelayUrls("rtsp://cam", 1, "t").RelayUrl(), "rtsp://127.0.0.1:1/t");
    EXPECT_TRUE(av::rtp::RelayUrls("http://cam/x", 1, "t").RelayUrl().empty());
    const std::string token = av::rtp::RandomToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, av::rtp::RandomToken());
}

TEST(RelayTextTest, RequestsKeepTheirHeadersButThoseTheConnectionWrites) {
    av::rtp::RtspRequest request;
    ASSERT_TRUE(av::rtp::ParseRequestHead(
        "SETUP rtsp://h/x/track1 RTSP/1.0\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n"
        "CSeq: 3\r\nUser-Agent: Lavf\r\nSession: 77\r\nAuthorization: Basic eA==\r\n"
        "Content-Length: 0\r\nRequire: x\r\n\r\n",
        &request));
    EXPECT_EQ(request.method, "SETUP");
    EXPECT_EQ(request.url, "rtsp://h/x/track1");
    EXPECT_EQ(av::rtp::RequestSequence(request), 3u);
    const std::string transport = "RTP/AVP;unicast;client_port=6000-6001";
    EXPECT_EQ(
        av::rtp::ForwardedHeaders(request, 4, &transport),
        (std::vector<std::string>{"Transport: " + transport, "Require: x", "Content-Length: 4"}));
    EXPECT_FALSE(av::rtp::ParseRequestHead("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", &request));
    EXPECT_FALSE(av::rtp::ParseRequestHead("GET / HTTP/1.1\r\n\r\n", &request));
}

TEST(RelayTextTest, UdpTransportsGetTheRelaysPorts) {
    int rtp = 0;
    int rtcp = 0;
    EXPECT_TRUE(av::rtp::ClientPorts("RTP/AVP/UDP;unicast;client_port=5000-5001", &rtp, &rtcp));
    EXPECT_EQ(rtp, 5000);
    EXPECT_EQ(rtcp, 5001);
    EXPECT_FALSE(av::rtp::ClientPorts("RTP/AVP/TCP;unicast;interleaved=0-1", &rtp, &rtcp));
    EXPECT_FALSE(av::rtp::ClientPorts("RTP/AVP;multicast;client_port=5000-5001", &rtp, &rtcp));
    EXPECT_FALSE(av::rtp::ClientPorts("RTP/AVP;unicast", &rtp, &rtcp));
    EXPECT_EQ(
        av::rtp::WithClientPorts("RTP/AVP;unicast;client_port=5000-5001;mode=play", 7000, 7001),
        "RTP/AVP;unicast;client_port=7000-7001;mode=play");
    EXPECT_EQ(av::rtp::AnsweredTransport("RTP/AVP;unicast;client_port=7000-7001;source=10.0.0.9;"
                                         "server_port=6970-6971;ssrc=0000BEEF",
                                         5000, 5001, 9000, 9001),
              "RTP/AVP;unicast;client_port=5000-5001;ssrc=0000BEEF;server_port=9000-9001");
}

TEST(RelayTextTest, TheDescriptionGetsABaseWhereItHasNone) {
    av::rtp::RtspResponse described;
    described.status = 200;
    described.reason = "OK";
    described.headers = {{"CSeq", "1"}, {"Content-Length", "4"}};
    described.body = "v=0\n";
    const std::string text =
        av::rtp::AnswerText(av::rtp::DescriptionFor(described, "rtsp://h/x"), 9);
    EXPECT_EQ(text,
              "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Base: rtsp://h/x\r\nContent-Length: "
              "4\r\n\r\nv=0\n");
    described.headers.emplace_back("Content-Base", "rtsp://h/x/");
    EXPECT_EQ(HeaderOf(av::rtp::AnswerText(av::rtp::DescriptionFor(described, "rtsp://h/x"), 9),
                       "Content-Base"),
              "rtsp://h/x/");
}

TEST(TrackWatchTest, AnotherSourceTakesTheTrackOnlyAfterTheOwnOnesSilence) {
    av::rtp::TrackWatch watch(1 << 20);
    const Clock::time_point start = Clock::now();
    bool moved = false;
    Bytes packet = Rtp(10, 0, 1, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start, &moved));
    EXPECT_TRUE(moved);
    packet = Rtp(500, 0, 2, true);  // another source, while the own one speaks
    EXPECT_FALSE(watch.Rtp(packet.data(), packet.size(), start + 10ms, &moved));
    packet = Rtp(10, 0, 1, true);  // a repeat passes, but moves nothing on
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start + 20ms, &moved));
    EXPECT_FALSE(moved);
    packet = Rtp(12, 0, 1, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start + 30ms, &moved));
    // RFC 3550's count: 10 to 12 expected, three received (a repeat among them).
    EXPECT_EQ(watch.Lost(), 0u);
    packet = Rtp(14, 0, 1, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start + 40ms, &moved));
    EXPECT_EQ(watch.Lost(), 1u);
    packet = Rtp(501, 0, 2, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start + 2s, &moved));
    EXPECT_TRUE(moved);
    packet = Rtp(503, 0, 2, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), start + 2s, &moved));
    EXPECT_EQ(watch.Lost(), 2u);  // the first source's loss, and the new one's
    // Now the BYE of the first source is no longer the track's.
    Bytes bye = Cat(SenderReport(2), Bye(1));
    bool said = false;
    EXPECT_EQ(watch.Rtcp(bye.data(), bye.size(), true, &said), 28u);
    EXPECT_FALSE(said);
    bye = Cat(Bye(2), Bytes{0x80, 200, 0, 50});  // a packet longer than what is left is cut
    EXPECT_EQ(watch.Rtcp(bye.data(), bye.size(), true, &said), 8u);
    EXPECT_TRUE(said);
    bye = Bye(2);
    EXPECT_EQ(watch.Rtcp(bye.data(), bye.size(), false, &said), 0u);  // not from its RTCP port
    EXPECT_FALSE(said);
}

TEST(TrackWatchTest, ASourceSetupNamedButNeverHeardGivesWay) {
    av::rtp::TrackWatch watch(1 << 20);
    watch.Named(0xbeef);
    bool moved = false;
    const Bytes packet = Rtp(1, 0, 0xcafe, true);
    EXPECT_TRUE(watch.Rtp(packet.data(), packet.size(), Clock::now(), &moved));
    Bytes bye = Bye(0xcafe);
    bool said = false;
    EXPECT_EQ(watch.Rtcp(bye.data(), bye.size(), true, &said), 8u);
    EXPECT_TRUE(said);
}

// ---- the relay alone --------------------------------------------------------------------------

// A local process that finds the relay's port gets nothing without the token in the URL, and
// its connection is closed; FFmpeg's, whose first request names it, is served.
TEST(RtspRelayTest, OnlyAConnectionThatNamesTheTokenIsServed) {
    TinyServer server;
    Relayed relayed = StartRelay(server.Url());
    ASSERT_TRUE(relayed.relay);
    const int port = PortOfUrl(relayed.url);
    std::string forged = relayed.url;
    const size_t token = forged.find('/', 8) + 1;
    forged[token] = forged[token] == '0' ? '1' : '0';
    for (const std::string& url :
         {std::string("rtsp://127.0.0.1:") + std::to_string(port) + "/cam", forged}) {
        SCOPED_TRACE(url);
        FakeFfmpeg intruder(relayed.url);
        ASSERT_TRUE(intruder.Connected());
        intruder.Send("OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
        EXPECT_TRUE(intruder.ClosedWithoutAWord(2s));
    }
    FakeFfmpeg ffmpeg(relayed.url);
    const std::string answer = ffmpeg.Ask("OPTIONS", relayed.url, 1);
    EXPECT_NE(answer.find("RTSP/1.0 200"), std::string::npos) << answer;
    EXPECT_EQ(HeaderOf(answer, "CSeq"), "1");
    // Only the served OPTIONS reached the server, with its own URL, CSeq and agent.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("OPTIONS " + server.Url() + " RTSP/1.0", 0), 0u) << requests[1];
    EXPECT_EQ(HeaderOf(requests[1], "CSeq"), "2");
    EXPECT_EQ(HeaderOf(requests[1], "User-Agent"), "sluice");
}

// FFmpeg's DESCRIBE is answered from the answer the plugin read: the server is asked once. A
// description without a Content-Base gets the real URL as one, so that FFmpeg's SETUP names
// the server's URL.
TEST(RtspRelayTest, DescribeIsAnsweredFromTheAnswerAlreadyRead) {
    for (const bool contentBase : {true, false}) {
        SCOPED_TRACE(contentBase ? "with a Content-Base" : "without a Content-Base");
        TinySettings settings;
        settings.contentBase = contentBase;
        TinyServer server(settings);
        Relayed relayed = StartRelay(server.Url());
        FakeFfmpeg ffmpeg(relayed.url);
        const std::string answer = ffmpeg.Ask("DESCRIBE", relayed.url, 7);
        EXPECT_NE(answer.find("RTSP/1.0 200"), std::string::npos) << answer;
        EXPECT_EQ(HeaderOf(answer, "CSeq"), "7");
        EXPECT_EQ(HeaderOf(answer, "Content-Base"), server.Url() + (contentBase ? "/" : ""));
        EXPECT_NE(answer.find("\r\n\r\nv=0\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("a=control:track1\r\n"), std::string::npos) << answer;
        EXPECT_EQ(Count(server.Requests(), "DESCRIBE"), 1);
    }
}

// Interleaved media passes unchanged; a gap in the sequence is counted as lost, and only
// packets of the session's source move it on.
TEST(RtspRelayTest, InterleavedMediaPassesAndGapsAreCounted) {
    TinyServer server;
    Relayed relayed = StartRelay(server.Url());
    FakeFfmpeg ffmpeg(relayed.url);
    PlayOverTcp(ffmpeg, relayed, server);
    EXPECT_EQ(relayed.relay->LastProgress().time_since_epoch().count(), 0);
    const uint32_t ssrc = 0xa1a2a3a4;
    const std::vector<Bytes> sent = {Rtp(1, 0, ssrc, true), Rtp(2, 3000, ssrc, true),
                                     Rtp(4, 9000, ssrc, true)};
    for (const Bytes& packet : sent) {
        server.Push(Interleaved(0, packet));
    }
    for (const Bytes& packet : sent) {
        uint8_t channel = 9;
        Bytes got;
        ASSERT_TRUE(ffmpeg.Frame(&channel, &got, 2s));
        EXPECT_EQ(channel, 0);
        EXPECT_EQ(got, packet);
    }
    EXPECT_TRUE(WaitUntil([&] { return relayed.relay->LostPackets() == 1; }, 2s));
    EXPECT_NE(relayed.relay->LastProgress().time_since_epoch().count(), 0);
    EXPECT_FALSE(relayed.relay->ServerGone());
    EXPECT_FALSE(relayed.relay->ByeSeen());
}

// A BYE naming another source is taken out of its compound packet, the sender report beside it
// passing on; the session's own source's BYE passes and is told.
TEST(RtspRelayTest, OnlyTheOwnSourcesByeReachesFfmpeg) {
    TinySettings settings;
    settings.ssrc = "0000beef";
    TinyServer server(settings);
    Relayed relayed = StartRelay(server.Url());
    FakeFfmpeg ffmpeg(relayed.url);
    PlayOverTcp(ffmpeg, relayed, server);
    uint8_t channel = 9;
    Bytes got;
    server.Push(Interleaved(1, Cat(SenderReport(0xbeef), Bye(0xbad))));
    ASSERT_TRUE(ffmpeg.Frame(&channel, &got, 2s));
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(got, SenderReport(0xbeef));
    server.Push(Interleaved(1, Bye(0xbad)));  // nothing left of it: not passed on at all
    server.Push(Interleaved(0, Rtp(1, 0, 0xbeef, true)));
    ASSERT_TRUE(ffmpeg.Frame(&channel, &got, 2s));
    EXPECT_EQ(channel, 0);
    EXPECT_FALSE(relayed.relay->ByeSeen());
    const Bytes own = Cat(SenderReport(0xbeef), Bye(0xbeef));
    server.Push(Interleaved(1, own));
    ASSERT_TRUE(ffmpeg.Frame(&channel, &got, 2s));
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(got, own);
    EXPECT_TRUE(relayed.relay->ByeSeen());
}

// A unit that grows past the longest is cut: the rest of its packets are dropped and counted as
// lost, and the next unit passes again.
TEST(RtspRelayTest, AUnitPastTheLongestIsCut) {
    TinyServer server;
    Relayed relayed = StartRelay(server.Url(), 4000);
    FakeFfmpeg ffmpeg(relayed.url);
    PlayOverTcp(ffmpeg, relayed, server);
    const uint32_t ssrc = 7;
    for (uint16_t sequence = 1; sequence <= 6; ++sequence) {
        server.Push(Interleaved(0, Rtp(sequence, 0, ssrc, sequence == 6, 1000)));
    }
    server.Push(Interleaved(0, Rtp(7, 3000, ssrc, true, 1000)));
    std::vector<uint16_t> passed;
    uint8_t channel = 0;
    Bytes got;
    while (ffmpeg.Frame(&channel, &got, 500ms)) {
        passed.push_back(static_cast<uint16_t>(got[2] << 8 | got[3]));
    }
    EXPECT_EQ(passed, (std::vector<uint16_t>{1, 2, 3, 4, 7}));
    EXPECT_EQ(relayed.relay->LostPackets(), 2u);
}

// Over UDP FFmpeg is given the relay's ports, and the server the relay's own: RTP comes to
// FFmpeg from the relay's loopback port named as server_port, only from the server's host;
// FFmpeg's RTCP goes on to the server's RTCP port; a BYE counts only from there.
TEST(RtspRelayTest, UdpGoesThroughPortsOfTheRelaysOwn) {
    TinyServer server;
    Relayed relayed = StartRelay(server.Url());
    FakeFfmpeg ffmpeg(relayed.url);
    int rtpPort = 0;
    int rtcpPort = 0;
    const int rtp = Listen("127.0.0.1", SOCK_DGRAM, &rtpPort);
    const int rtcp = Listen("127.0.0.1", SOCK_DGRAM, &rtcpPort);
    const std::string ports = std::to_string(rtpPort) + "-" + std::to_string(rtcpPort);
    Greet(ffmpeg, relayed);
    const std::string setup =
        ffmpeg.Ask("SETUP", server.Url() + "/track1", 3,
                   "Transport: RTP/AVP;unicast;client_port=" + ports + "\r\n");
    ASSERT_NE(setup.find("RTSP/1.0 200"), std::string::npos) << setup;
    const std::string transport = HeaderOf(setup, "Transport");
    EXPECT_NE(transport.find("client_port=" + ports), std::string::npos) << transport;
    EXPECT_EQ(transport.find("source="), std::string::npos) << transport;
    const size_t at = transport.find("server_port=");
    ASSERT_NE(at, std::string::npos) << transport;
    const int relayRtp = std::atoi(transport.c_str() + at + 12);
    const int relayRtcp = std::atoi(transport.c_str() + transport.find('-', at) + 1);
    EXPECT_NE(relayRtp, server.RtpPort());
    const int asked = server.ClientPort();
    EXPECT_NE(asked, rtpPort);  // the server sends to the relay
    ASSERT_NE(ffmpeg.Ask("PLAY", server.Url() + "/", 4).find("RTSP/1.0 200"), std::string::npos);

    // From another host: not taken.
    int strangerPort = 0;
    const int stranger = Listen("127.0.0.2", SOCK_DGRAM, &strangerPort);
    SendTo(stranger, asked, Rtp(1, 0, 5, true));
    const Bytes packet = Rtp(2, 0, 5, true);
    SendTo(server.RtpSocket(), asked, packet);
    Bytes got;
    int from = 0;
    ASSERT_TRUE(ReceiveFrom(rtp, 2s, &got, &from));
    EXPECT_EQ(got, packet);
    EXPECT_EQ(from, relayRtp);
    EXPECT_FALSE(Readable(rtp, 100ms));

    // FFmpeg's receiver report, to the server's RTCP port.
    SendTo(rtcp, relayRtcp, SenderReport(1));
    ASSERT_TRUE(ReceiveFrom(server.RtcpSocket(), 2s, &got, &from));
    EXPECT_EQ(got, SenderReport(1));

    // A BYE of the source from the server's RTP port is no BYE of its RTCP's.
    SendTo(server.RtpSocket(), asked + 1, Cat(SenderReport(5), Bye(5)));
    ASSERT_TRUE(ReceiveFrom(rtcp, 2s, &got, &from));
    EXPECT_EQ(got, SenderReport(5));
    EXPECT_EQ(from, relayRtcp);
    EXPECT_FALSE(relayed.relay->ByeSeen());
    SendTo(server.RtcpSocket(), asked + 1, Bye(5));
    ASSERT_TRUE(ReceiveFrom(rtcp, 2s, &got, &from));
    EXPECT_EQ(got, Bye(5));
    EXPECT_TRUE(relayed.relay->ByeSeen());
    close(stranger);
    close(rtp);
    close(rtcp);
}

// A 401 of the server's to a request passed on is answered with the login, once, and FFmpeg
// sees only the answer to that.
TEST(RtspRelayTest, AChallengeIsAnsweredWithTheConnectionsLogin) {
    TinySettings settings;
    settings.refuseFirstSetup = true;
    TinyServer server(settings);
    std::string url = server.Url();
    url.insert(7, "admin:s3cret@");
    Relayed relayed = StartRelay(url);
    FakeFfmpeg ffmpeg(relayed.url);
    PlayOverTcp(ffmpeg, relayed, server);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(Count(requests, "SETUP"), 2);
    const auto second = std::find_if(requests.rbegin(), requests.rend(),
                                     [](const auto& r) { return r.rfind("SETUP ", 0) == 0; });
    EXPECT_EQ(HeaderOf(*second, "Authorization"), "Basic YWRtaW46czNjcmV0");
    for (const std::string& request : requests) {
        EXPECT_NE(HeaderOf(request, "User-Agent"), "Lavf") << request;
    }
}

// The relay sends TEARDOWN for a session left open when it is destroyed, within a moment;
// FFmpeg's own, passed on, is not sent a second time.
TEST(RtspRelayTest, TheSessionIsTornDownAtTheEnd) {
    for (const bool ffmpegTearsDown : {false, true}) {
        SCOPED_TRACE(ffmpegTearsDown ? "FFmpeg's TEARDOWN" : "the relay's own");
        TinyServer server;
        Relayed relayed = StartRelay(server.Url());
        {
            FakeFfmpeg ffmpeg(relayed.url);
            PlayOverTcp(ffmpeg, relayed, server);
            if (ffmpegTearsDown) {
                ffmpeg.Send("TEARDOWN " + server.Url() + "/ RTSP/1.0\r\nCSeq: 5\r\n\r\n");
            }
        }
        if (ffmpegTearsDown) {
            ASSERT_TRUE(server.WaitFor("TEARDOWN", 1, 2s));
        }
        const auto before = Clock::now();
        relayed.relay.reset();
        EXPECT_LT(Clock::now() - before, 500ms);
        ASSERT_TRUE(server.WaitFor("TEARDOWN", 1, 2s));
        std::this_thread::sleep_for(100ms);
        const std::vector<std::string> requests = server.Requests();
        EXPECT_EQ(Count(requests, "TEARDOWN"), 1);
        const std::string& teardown = requests.back();
        EXPECT_EQ(teardown.rfind("TEARDOWN " + server.Url() + "/ RTSP/1.0", 0), 0u) << teardown;
        EXPECT_EQ(HeaderOf(teardown, "Session"), "77");
    }
}

// A server that closes its connection, or that announces an answer longer than the relay
// takes, is told to the reader, and FFmpeg's connection closes with it rather than waiting out
// its timeout.
TEST(RtspRelayTest, AServerThatGoesIsTold) {
    for (const bool hangs : {true, false}) {
        SCOPED_TRACE(hangs ? "closed" : "an answer of a gigabyte");
        TinyServer server;
        Relayed relayed = StartRelay(server.Url());
        FakeFfmpeg ffmpeg(relayed.url);
        PlayOverTcp(ffmpeg, relayed, server);
        if (hangs) {
            server.Hang();
        } else {
            const std::string answer =
                "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 1000000000\r\n\r\n";
            server.Push(Bytes(answer.begin(), answer.end()));
        }
        EXPECT_TRUE(WaitUntil([&] { return relayed.relay->ServerGone(); }, 2s));
        uint8_t channel = 0;
        Bytes got;
        EXPECT_FALSE(ffmpeg.Frame(&channel, &got, 2s));
    }
}

// A FFmpeg that stops reading costs media, not memory: what does not fit the relay's queue is
// dropped and counted as lost, and every packet either reaches FFmpeg or is counted.
TEST(RtspRelayTest, AFfmpegThatReadsNothingCostsMediaNotMemory) {
    TinyServer server;
    Relayed relayed = StartRelay(server.Url());
    FakeFfmpeg ffmpeg(relayed.url);
    PlayOverTcp(ffmpeg, relayed, server);
    constexpr uint16_t kSent = 20000;  // 28 MB: more than the queue and the sockets hold
    Bytes burst;
    for (uint16_t sequence = 0; sequence < kSent; ++sequence) {
        const Bytes framed = Interleaved(0, Rtp(sequence, sequence * 3000u, 3, true, 1400));
        burst.insert(burst.end(), framed.begin(), framed.end());
    }
    server.Push(burst);
    EXPECT_TRUE(WaitUntil([&] { return relayed.relay->LostPackets() > 0; }, 10s));
    uint64_t received = 0;
    uint8_t channel = 0;
    Bytes got;
    while (ffmpeg.Frame(&channel, &got, 1s)) {
        ++received;
    }
    EXPECT_GT(received, 0u);
    EXPECT_EQ(received + relayed.relay->LostPackets(), kSent);
}

// ---- through the plugin, with low_latency=0 --------------------------------------------------

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The NAL units of the test's key frame, Annex B split at its start codes.
std::vector<Bytes> KeyFrameNals() {
    const Bytes stream = ReadBytes(MediaPath("first-key.h264"));
    std::vector<Bytes> nals;
    size_t start = std::string::npos;
    for (size_t at = 0; at + 3 <= stream.size();) {
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = at;
                while (end > start && stream[end - 1] == 0) {
                    --end;
                }
                nals.emplace_back(stream.begin() + start, stream.begin() + end);
            }
            at += 3;
            start = at;
        } else {
            ++at;
        }
    }
    if (start != std::string::npos) {
        nals.emplace_back(stream.begin() + start, stream.end());
    }
    return nals;
}

// The key frame as RTP (FU-A for long units), `count` times over, 40 ms apart: more than the
// second FFmpeg's probe reads, so that it ends on the media's time, not on a timeout.
std::vector<Bytes> Frames(uint32_t count) {
    std::vector<Bytes> packets;
    uint16_t sequence = 100;
    for (uint32_t frame = 0; frame < count; ++frame) {
        const uint32_t timestamp = frame * 3600;
        const std::vector<Bytes> nals = KeyFrameNals();
        for (size_t n = 0; n < nals.size(); ++n) {
            const Bytes& nal = nals[n];
            const bool lastNal = n + 1 == nals.size();
            for (size_t at = nal.size() <= 1400 ? 0 : 1; at < nal.size();) {
                const bool whole = nal.size() <= 1400;
                const size_t chunk = whole ? nal.size() : std::min<size_t>(1398, nal.size() - at);
                const bool last = at + chunk == nal.size();
                Bytes packet = Rtp(sequence++, timestamp, 0x12345678, last && lastNal, 0);
                packet.resize(12);
                if (!whole) {
                    packet.push_back(static_cast<uint8_t>((nal[0] & 0xe0) | 28));
                    packet.push_back(static_cast<uint8_t>((at == 1 ? 0x80 : 0) | (last ? 0x40 : 0) |
                                                          (nal[0] & 0x1f)));
                }
                packet.insert(packet.end(), nal.begin() + static_cast<std::ptrdiff_t>(at),
                              nal.begin() + static_cast<std::ptrdiff_t>(at + chunk));
                packets.push_back(packet);
                at += chunk;
            }
        }
    }
    return packets;
}

// FFmpeg's client asks the server through the relay: one DESCRIBE for the open (the plugin's),
// every request with the plugin's agent, and a TEARDOWN at the stop.
TEST(RtspRelayThroughFfmpegTest, OneDescribeAndATeardownAtTheStop) {
    const struct {
        const char* name;
        int32_t transport;
    } rows[] = {{"TCP", SLUICE_TRANS_TCP}, {"UDP", SLUICE_TRANS_UDP}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Frames(40);
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        ASSERT_EQ(client.Start("low_latency=0;read_timeout=60000"), SLUICE_OK);
        EXPECT_TRUE(client.WaitUntil([](const std::vector<Got>& frames,
                                        const std::vector<Message>&) { return !frames.empty(); },
                                     10s));
        EXPECT_EQ(client.Stop(), SLUICE_OK);
        const auto until = Clock::now() + 2s;
        while (Count(server.Requests(), "TEARDOWN") == 0 && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        const std::vector<std::string> requests = server.Requests();
        EXPECT_EQ(Count(requests, "DESCRIBE"), 1);
        EXPECT_EQ(Count(requests, "PLAY"), 1);
        ASSERT_GE(Count(requests, "TEARDOWN"), 1);
        for (const std::string& request : requests) {
            EXPECT_EQ(HeaderOf(request, "User-Agent"), "sluice") << request;
            const std::string line = request.substr(0, request.find("\r\n"));
            EXPECT_NE(line.find(" " + server.Url()), std::string::npos) << "the server's URL";
        }
        const auto first = [&](const std::string& method) {
            return *std::find_if(requests.begin(), requests.end(),
                                 [&](const auto& r) { return r.rfind(method + " ", 0) == 0; });
        };
        EXPECT_NE(HeaderOf(first("SETUP"), "Transport")
                      .find(row.transport == SLUICE_TRANS_TCP ? "interleaved=" : "client_port="),
                  std::string::npos);
        EXPECT_EQ(HeaderOf(first("TEARDOWN"), "Session"), "12345678");
    }
}

// The login goes to the server as Digest from the relay's connection; neither FFmpeg's lines
// (at their most talkative) nor the plugin's, in the log file or on stderr, hold the password.
TEST(RtspRelayThroughFfmpegTest, ThePasswordIsNeverWritten) {
    Script script;
    script.packets = Frames(40);
    script.password = "s3cret";
    ScriptedRtspServer server(script);
    char folder[] = "/tmp/sluice-relay-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/kivlog.txt";
    for (const char* trans : {"tcp", "udp"}) {
        SCOPED_TRACE(trans);
        const Finished cat = process::RunToEnd(
            {SLUICE_AV_CAT, "--config", SLUICE_AV_CONFIG, "--json", "--null", "--trans", trans,
             "--option", "low_latency=0", "--option", "read_timeout=1500", "--option", "retries=0",
             server.Url("admin:s3cret@")},
            60s, {"KIVLOG_FILE=" + log, "KIVLOG_LEVEL=0"});
        CatResult result{cat};
        EXPECT_GE(std::atoi(result.Field("frames").c_str()), 1) << cat.err;
        const std::string written = ReadText(log);
        EXPECT_NE(written.find("ffmpeg"), std::string::npos) << "FFmpeg's lines are in the log";
        const std::string everything = cat.out + cat.err + written;
        EXPECT_EQ(everything.find("s3cret"), std::string::npos) << everything;
    }
    for (const std::string& request : server.Requests()) {
        EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
    }
    std::remove(log.c_str());
    rmdir(folder);
}

// The GStreamer server's clip with audio, and its endless mount, read through FFmpeg over
// either transport: video and audio frames come.
TEST(RtspRelayThroughFfmpegTest, FramesFlowFromTheGStreamerServer) {
#if defined(__SANITIZE_THREAD__)
    // The relay's thread is watched by the tests above; here the server would be too, and it
    // stops at GStreamer's own races.
    GTEST_SKIP() << "the GStreamer server, built with ThreadSanitizer, stops at GStreamer's races";
#endif
    RtspServer server;
    ASSERT_TRUE(server.Start());
    const struct {
        const char* mount;
        int32_t transport;
    } rows[] = {{"/h264", SLUICE_TRANS_UDP},
                {"/h264", SLUICE_TRANS_TCP},
                {"/live", SLUICE_TRANS_UDP},
                {"/live", SLUICE_TRANS_TCP}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mount) +
                     (row.transport == SLUICE_TRANS_TCP ? " tcp" : " udp"));
        AvClient client(server.Url(row.mount));
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        ASSERT_EQ(client.Start("low_latency=0"), SLUICE_OK);
        const bool audioThere = std::string(row.mount) == "/h264";
        const bool got = client.WaitUntil(
            [&](const std::vector<Got>& frames, const std::vector<Message>&) {
                const auto video = std::count_if(frames.begin(), frames.end(), [](const Got& f) {
                    return f.kind == SLUICE_MEDIA_VIDEO;
                });
                const auto audio = static_cast<long>(frames.size()) - video;
                return video >= 20 && (!audioThere || audio >= 20);
            },
            20s);
        EXPECT_TRUE(got);
        EXPECT_EQ(client.Stop(), SLUICE_OK);
        for (const int32_t code : client.Codes()) {
            EXPECT_NE(code, SLUICE_MSG_ERROR);
            EXPECT_NE(code, SLUICE_MSG_RECONNECTING);
        }
    }
}

}  // namespace
}  // namespace sluice::avtest
