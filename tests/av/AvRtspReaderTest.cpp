// The av plugin's own RTSP reader against a scripted server on loopback: one key frame sent as
// RTP after PLAY, then silence, so that what the client holds shows when a frame leaves; the
// login it answers; the hosts it takes media from. The GStreamer and VLC servers of the other
// av tests play through this reader too wherever a stream is one video track.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AvClient.h"
#include "CatRun.h"
#include "TestPaths.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The NAL units of an Annex-B stream, start codes of three or four bytes alike.
std::vector<Bytes> SplitNals(const Bytes& stream) {
    std::vector<Bytes> nals;
    size_t at = 0;
    size_t start = std::string::npos;
    while (at + 3 <= stream.size()) {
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

// RTP packets of one access unit: single NAL units, FU-A where a unit is longer than 1400
// bytes, the marker on the last.
std::vector<Bytes> Packetize(const std::vector<Bytes>& nals, uint16_t firstSequence) {
    std::vector<Bytes> packets;
    uint16_t sequence = firstSequence;
    const auto header = [&](bool marker) {
        const uint16_t seq = sequence++;
        return Bytes{0x80,
                     static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
                     static_cast<uint8_t>(seq >> 8),
                     static_cast<uint8_t>(seq),
                     0,
                     0,
                     0,
                     0,
                     0x12,
                     0x34,
                     0x56,
                     0x78};
    };
    for (size_t n = 0; n < nals.size(); ++n) {
        const Bytes& nal = nals[n];
        const bool lastNal = n + 1 == nals.size();
        if (nal.size() <= 1400) {
            Bytes packet = header(lastNal);
            packet.insert(packet.end(), nal.begin(), nal.end());
            packets.push_back(packet);
            continue;
        }
        for (size_t at = 1; at < nal.size();) {
            const size_t chunk = std::min<size_t>(1398, nal.size() - at);
            const bool last = at + chunk == nal.size();
            Bytes packet = header(last && lastNal);
            packet.push_back(static_cast<uint8_t>((nal[0] & 0xe0) | 28));
            packet.push_back(
                static_cast<uint8_t>((at == 1 ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1f)));
            packet.insert(packet.end(), nal.begin() + at, nal.begin() + at + chunk);
            packets.push_back(packet);
            at += chunk;
        }
    }
    return packets;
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

struct Script {
    std::vector<Bytes> packets;   // sent once PLAY is answered
    bool refuseUdp = false;       // SETUP over UDP gets 461
    std::string password;         // not empty: a Digest login of "admin" with it
    std::vector<Bytes> intruder;  // UDP: sent first, from 127.0.0.2 (another host)
};

// One client at a time: the handshake of one H.264 track, over TCP or UDP as asked, then the
// script's packets, then silence until the client goes.
class ScriptedRtspServer {
public:
    explicit ScriptedRtspServer(Script script) : m_script(std::move(script)) {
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
    ~ScriptedRtspServer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    std::string Url(const std::string& login = "") const {
        return "rtsp://" + login + "127.0.0.1:" + std::to_string(m_port) + "/cam";
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }

private:
    static bool Readable(int fd) {
        pollfd ready{fd, POLLIN, 0};
        return poll(&ready, 1, 50) > 0;
    }
    void Serve() {
        while (!m_stop) {
            if (!Readable(m_fd)) {
                continue;
            }
            const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Talk(client);
                close(client);
            }
        }
    }
    void Talk(int client) {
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
    bool LoginHolds(const std::string& request, const std::string& method) const {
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
    std::string Answer(const std::string& request, bool* play) {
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
                head += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(m_udpPort) +
                        "-" + std::to_string(m_udpPort + 1) + ";server_port=6970-6971\r\n";
            }
            head += "Session: 12345678;timeout=60\r\n";
        } else if (method == "PLAY") {
            head += "Session: 12345678\r\nRange: npt=0.000-\r\n";
            *play = true;
        }
        return "RTSP/1.0 " + status + "\r\nCSeq: " + cseq + "\r\n" + head +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static void SendFrom(const char* host, int port, const std::vector<Bytes>& packets) {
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
            sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
        }
        close(fd);
    }
    void SendMedia(int client) {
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

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    int m_udpPort = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;  // guarded by m_lock
    std::thread m_thread;
};

std::vector<Bytes> KeyFrameNals() {
    return SplitNals(ReadBytes(MediaPath("first-key.h264")));
}

// The frame goes out the moment its last packet is in: a server that sends one frame and then
// holds the connection silent gets it to the client at once. FFmpeg's reader ends a frame only
// when the next one begins (or the source ends), so through it (low_latency=0) the same frame
// is still held when the test gives up waiting.
TEST(RtspReaderTest, AFrameLeavesAtItsLastPacketNotWhenTheNextBegins) {
    const std::vector<Bytes> nals = KeyFrameNals();
    ASSERT_GE(nals.size(), 3u);  // SPS, PPS, slices
    const struct {
        const char* name;
        int32_t transport;
        bool refuseUdp;
        const char* options;
        bool delivered;
    } rows[] = {
        {"TCP", SLUICE_TRANS_TCP, false, "", true},
        {"UDP", SLUICE_TRANS_UDP, false, "", true},
        {"either, the server refusing UDP", SLUICE_TRANS_AUTO, true, "", true},
        {"TCP through FFmpeg", SLUICE_TRANS_TCP, false, "low_latency=0;", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Packetize(nals, 100);
        script.refuseUdp = row.refuseUdp;
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        // The silence after the frame outlasts the wait below many times over.
        ASSERT_EQ(client.Start(std::string(row.options) + "read_timeout=60000"), SLUICE_OK);
        const bool got =
            client.WaitUntil([](const std::vector<Got>& frames,
                                const std::vector<Message>&) { return !frames.empty(); },
                             6s);
        ASSERT_EQ(got, row.delivered);
        EXPECT_EQ(client.Stop(), SLUICE_OK);
        if (!got) {
            continue;
        }
        const std::vector<Got> frames = client.Frames();
        ASSERT_EQ(frames.size(), 1u);
        const Got& frame = frames[0];
        EXPECT_TRUE(frame.key());
        EXPECT_EQ(frame.codec, SLUICE_CODEC_H264);
        EXPECT_EQ(frame.width, 320u);
        EXPECT_EQ(frame.height, 240u);
        EXPECT_EQ(frame.pts, 0);
        EXPECT_EQ(SplitNals(frame.data), nals);
        // Four-byte start codes throughout, as SluiceMedia.h gives Annex-B.
        ASSERT_GE(frame.data.size(), 4u);
        EXPECT_EQ(Bytes(frame.data.begin(), frame.data.begin() + 4), (Bytes{0, 0, 0, 1}));
    }
}

// A lost packet tears the frame it belongs to: the frame is dropped, not handed on torn, and the
// next whole one comes, flagged as coming after lost data.
TEST(RtspReaderTest, AFrameMissingAPacketIsDroppedAndTheNextWholeOneDelivered) {
    const std::vector<Bytes> nals = KeyFrameNals();
    Script script;
    std::vector<Bytes> torn = Packetize(nals, 100);
    ASSERT_GE(torn.size(), 3u);
    torn.erase(torn.begin() + 1);
    std::vector<Bytes> whole = Packetize(nals, static_cast<uint16_t>(100 + torn.size() + 1));
    for (Bytes& packet : whole) {
        packet[7] = 0x10;  // the next frame's time: 0x1010 ticks later
        packet[6] = 0x10;
    }
    script.packets = torn;
    script.packets.insert(script.packets.end(), whole.begin(), whole.end());
    ScriptedRtspServer server(script);
    AvClient client(server.Url());
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
    ASSERT_EQ(client.Start("read_timeout=1500;retries=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    const std::vector<Got> frames = client.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(SplitNals(frames[0].data), nals);
    EXPECT_EQ(frames[0].pts, int64_t{0x1010} * 1000000 / 90000);  // from the first packet's time
    // What was lost before it is the client's to know: a decoder may miss a reference.
    EXPECT_NE(frames[0].flags & SLUICE_FRAME_DISCONTINUITY, 0u);
}

// Digest, as cameras ask for it: the right password plays, a wrong one ends the stream with a
// text that says so, and the password is never on the wire or in a text.
TEST(RtspReaderTest, ADigestLoginIsAnsweredAndAWrongOneSaidWithoutThePassword) {
    const struct {
        const char* name;
        const char* login;
        const char* ended;
        const char* frames;
        const char* said;
    } rows[] = {
        {"right", "admin:s3cret@", "stream-error", "1", "no data from"},
        {"wrong", "admin:wr0ng@", "stream-error", "0", "it refused the login"},
        {"none", "", "stream-error", "0", "it asks for a login"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Packetize(KeyFrameNals(), 1);
        script.password = "s3cret";
        ScriptedRtspServer server(script);
        const CatResult cat = RunCat(
            {"--null", "--option", "read_timeout=1000", "--option", "retries=0", "--trans", "tcp"},
            server.Url(row.login));
        EXPECT_EQ(cat.Field("ended"), row.ended) << cat.process.err;
        EXPECT_EQ(cat.Field("frames"), row.frames) << cat.process.err;
        EXPECT_NE(cat.process.err.find(row.said), std::string::npos) << cat.process.err;
        const std::string everything = cat.process.out + cat.process.err;
        EXPECT_EQ(everything.find("s3cret"), std::string::npos) << everything;
        EXPECT_EQ(everything.find("wr0ng"), std::string::npos) << everything;
        for (const std::string& request : server.Requests()) {
            EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
            EXPECT_EQ(request.find("admin:"), std::string::npos) << request;
        }
    }
}

// A network may swap packets on the way: over UDP the frame is still whole.
TEST(RtspReaderTest, SwappedUdpPacketsStillMakeTheFrame) {
    const std::vector<Bytes> nals = KeyFrameNals();
    Script script;
    script.packets = Packetize(nals, 7);
    ASSERT_GE(script.packets.size(), 4u);
    std::swap(script.packets[1], script.packets[2]);
    std::swap(script.packets[script.packets.size() - 1], script.packets[script.packets.size() - 2]);
    ScriptedRtspServer server(script);
    AvClient client(server.Url());
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_UDP), SLUICE_OK);
    ASSERT_EQ(client.Start("read_timeout=1500;retries=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    const std::vector<Got> frames = client.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(SplitNals(frames[0].data), nals);
    EXPECT_EQ(frames[0].flags & SLUICE_FRAME_DISCONTINUITY, 0u);  // nothing was lost
}

// Over UDP anyone who knows the port can send to it: only the server's own host is listened to.
TEST(RtspReaderTest, MediaFromAnotherHostIsIgnored) {
    const std::vector<Bytes> nals = KeyFrameNals();
    Script script;
    script.packets = Packetize(nals, 500);
    // A frame of its own from another address, sent first, with sequence numbers that run on
    // into the server's: taken, it would be the first frame.
    script.intruder = Packetize({Bytes{0x41, 0x9a, 0x01, 0x02, 0x03}}, 499);
    ScriptedRtspServer server(script);
    AvClient client(server.Url());
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_UDP), SLUICE_OK);
    ASSERT_EQ(client.Start("from_key=0;read_timeout=1500;retries=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    const std::vector<Got> frames = client.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].key());
    EXPECT_EQ(SplitNals(frames[0].data), nals);
}

}  // namespace
}  // namespace sluice::avtest
