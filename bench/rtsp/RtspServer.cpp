// RtspServer.cpp - sluice-bench-rtsp: a loopback RTSP server for the benchmarks, light enough to
// serve hundreds of clients from one process.
//
//   sluice-bench-rtsp --clip clip.h264 [--port N] [--fps 25] [--lifetime S]
//
// It reads an H.264 Annex-B clip once (bench/media.sh makes clip.h264) and plays it in a loop at
// --fps to every client, over TCP (interleaved) or UDP, whatever path the client asks for. One
// clock makes each frame once for all: the clip's next access unit with a stamp in front
// (FrameStamp.h: when the frame left the server and its number), cut into RTP packets; each
// client's own thread sends it on, starting at the first key frame after its PLAY, and never
// drops one (a client more than kKeptFrames behind is disconnected instead, and that is
// written to stderr). So a client that misses a frame shows it as a gap in the numbers, and
// the time from the stamp to a client's callback is the latency of everything in between.
//
// GStreamer's RTSP server (tests/av/server) gives each client a pipeline of its own, which
// reads and demuxes the file and payloads it again: with a few hundred clients, that server
// would be what the benchmark measures. The first line of stdout is "port N".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AccessUnits.h"
#include "FrameStamp.h"
#include "RtpFrame.h"

namespace sluice_bench {
namespace {

constexpr uint64_t kKeptFrames = 250;  // ten seconds at 25 fps
constexpr int kRtpClock = 90000;

struct Settings {
    std::string clip;
    int port = 0;
    int fps = 25;
    int lifetime = 600;
};

std::string Base64(const std::vector<uint8_t>& data) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t chunk = (uint32_t{data[i]} << 16) |
                               (i + 1 < data.size() ? uint32_t{data[i + 1]} << 8 : 0) |
                               (i + 2 < data.size() ? uint32_t{data[i + 2]} : 0);
        out += kDigits[(chunk >> 18) & 63];
        out += kDigits[(chunk >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(chunk >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kDigits[chunk & 63] : '=';
    }
    return out;
}

// The frames the clock made, the latest kKeptFrames of them.
class FrameRing {
public:
    void Push(std::shared_ptr<const RtpFrame> frame) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(std::move(frame));
        if (m_frames.size() > kKeptFrames) {
            m_frames.pop_front();
        }
        m_changed.notify_all();
    }

    // Frame `number` once it is made; null when it is gone already (*gone) or the server stops.
    std::shared_ptr<const RtpFrame> Wait(uint64_t number, bool* gone) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] {
            return m_stopping || (!m_frames.empty() && m_frames.back()->number >= number);
        });
        *gone = false;
        if (m_stopping) {
            return nullptr;
        }
        if (m_frames.front()->number > number) {
            *gone = true;
            return nullptr;
        }
        return m_frames[number - m_frames.front()->number];
    }

    // The number the next frame will have.
    uint64_t Next() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames.empty() ? 0 : m_frames.back()->number + 1;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<const RtpFrame>> m_frames;  // guarded by m_lock
    bool m_stopping = false;                               // guarded by m_lock
};

bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::string Header(const std::string& request, const char* name) {
    const std::string key = std::string("\r\n") + name + ":";
    size_t at = std::string::npos;
    for (size_t i = 0; i + key.size() <= request.size(); ++i) {
        if (strncasecmp(request.c_str() + i, key.c_str(), key.size()) == 0) {
            at = i + key.size();
            break;
        }
    }
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = request.find("\r\n", at);
    std::string value = request.substr(at, end - at);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// One client: its RTSP connection, and from PLAY on the thread that sends it the frames.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(int fd, FrameRing& ring, const std::string& sdp) : m_fd(fd), m_ring(ring), m_sdp(sdp) {}

    ~Session() {
        if (m_udp >= 0) {
            close(m_udp);
        }
        if (m_rtcp >= 0) {
            close(m_rtcp);
        }
        close(m_fd);
    }

    void Serve() {
        std::string buffer;
        char chunk[4096];
        while (!m_closed) {
            // A request, or data the client interleaves (its RTCP reports), which is skipped.
            if (!buffer.empty() && buffer[0] == '$') {
                if (buffer.size() < 4) {
                    if (!Read(&buffer, chunk, sizeof chunk)) {
                        break;
                    }
                    continue;
                }
                const size_t length =
                    (static_cast<uint8_t>(buffer[2]) << 8) | static_cast<uint8_t>(buffer[3]);
                if (buffer.size() < 4 + length) {
                    if (!Read(&buffer, chunk, sizeof chunk)) {
                        break;
                    }
                    continue;
                }
                buffer.erase(0, 4 + length);
                continue;
            }
            const size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (!Read(&buffer, chunk, sizeof chunk)) {
                    break;
                }
                continue;
            }
            const std::string request = "\r\n" + buffer.substr(0, end + 2);
            const size_t body =
                static_cast<size_t>(std::atoi(Header(request, "Content-Length").c_str()));
            if (buffer.size() < end + 4 + body) {
                if (!Read(&buffer, chunk, sizeof chunk)) {
                    break;
                }
                continue;
            }
            buffer.erase(0, end + 4 + body);
            Answer(request);
        }
        m_closed = true;
        m_playing = false;
        shutdown(m_fd, SHUT_RDWR);
        if (m_sender.joinable()) {
            m_sender.join();
        }
    }

private:
    bool Read(std::string* buffer, char* chunk, size_t size) {
        const ssize_t got = recv(m_fd, chunk, size, 0);
        if (got <= 0) {
            return false;
        }
        buffer->append(chunk, static_cast<size_t>(got));
        return true;
    }

    void Reply(const std::string& cseq, const std::string& headers, const std::string& body = "") {
        std::string text = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n" + headers;
        if (!body.empty()) {
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        text += "\r\n" + body;
        std::lock_guard<std::mutex> guard(m_writeLock);
        SendAll(m_fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    void Answer(const std::string& request) {
        const std::string method = request.substr(2, request.find(' ', 2) - 2);
        const size_t urlAt = request.find(' ', 2) + 1;
        const std::string url = request.substr(urlAt, request.find(' ', urlAt) - urlAt);
        const std::string cseq = Header(request, "CSeq");
        const std::string session = "Session: 5eed;timeout=60\r\n";
        if (method == "OPTIONS") {
            Reply(cseq,
                  "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER, "
                  "SET_PARAMETER\r\n");
        } else if (method == "DESCRIBE") {
            std::string base = url;
            if (base.empty() || base.back() != '/') {
                base += '/';
            }
            Reply(cseq, "Content-Type: application/sdp\r\nContent-Base: " + base + "\r\n", m_sdp);
        } else if (method == "SETUP") {
            Reply(cseq, Setup(Header(request, "Transport")) + session);
        } else if (method == "PLAY") {
            Reply(cseq, session + "Range: npt=0.000-\r\n");
            Play();
        } else if (method == "TEARDOWN") {
            Reply(cseq, session);
            m_closed = true;
        } else {
            Reply(cseq, session);  // GET_PARAMETER and SET_PARAMETER: keep-alives
        }
    }

    // The transport the client asked for, as the answer's Transport header.
    std::string Setup(const std::string& asked) {
        const size_t ports = asked.find("client_port=");
        if (asked.find("TCP") != std::string::npos || ports == std::string::npos) {
            m_tcp = true;
            return "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        }
        m_tcp = false;
        const int rtpPort = std::atoi(asked.c_str() + ports + 12);
        m_client = {};
        m_client.sin_family = AF_INET;
        m_client.sin_port = htons(static_cast<uint16_t>(rtpPort));
        m_client.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int serverPort = OpenUdpPair();
        return "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" +
               std::to_string(rtpPort + 1) + ";server_port=" + std::to_string(serverPort) + "-" +
               std::to_string(serverPort + 1) + "\r\n";
    }

    // Two UDP sockets on neighbouring ports, the even one first (RTP, then RTCP); the port.
    int OpenUdpPair() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int rtp = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (bind(rtp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                getsockname(rtp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                close(rtp);
                continue;
            }
            const int port = ntohs(address.sin_port);
            const int rtcp = socket(AF_INET, SOCK_DGRAM, 0);
            address.sin_port = htons(static_cast<uint16_t>(port + 1));
            if (port % 2 != 0 ||
                bind(rtcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(rtp);
                close(rtcp);
                continue;
            }
            const int buffer = 4 << 20;
            setsockopt(rtp, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            m_udp = rtp;
            m_rtcp = rtcp;
            return port;
        }
        return 0;
    }

    void Play() {
        if (m_playing.exchange(true)) {
            return;
        }
        m_sender = std::thread([self = shared_from_this()] { self->SendFrames(); });
    }

    void SendFrames() {
        uint64_t next = m_ring.Next();
        bool waitingForKey = true;
        while (m_playing) {
            bool gone = false;
            std::shared_ptr<const RtpFrame> frame = m_ring.Wait(next, &gone);
            if (gone) {
                std::fprintf(stderr,
                             "sluice-bench-rtsp: a client fell %llu frames behind and "
                             "is disconnected\n",
                             static_cast<unsigned long long>(kKeptFrames));
                break;
            }
            if (frame == nullptr) {
                break;
            }
            next = frame->number + 1;
            if (waitingForKey && !frame->key) {
                continue;
            }
            waitingForKey = false;
            if (!Send(*frame)) {
                break;
            }
        }
        m_playing = false;
        shutdown(m_fd, SHUT_RDWR);  // ends Serve's read too
    }

    bool Send(const RtpFrame& frame) {
        if (m_tcp) {
            std::lock_guard<std::mutex> guard(m_writeLock);
            return SendAll(m_fd, frame.framed.data(), frame.framed.size());
        }
        for (size_t at : frame.packets) {
            const size_t length = (size_t{frame.framed[at - 2]} << 8) | frame.framed[at - 1];
            sendto(m_udp, frame.framed.data() + at, length, 0,
                   reinterpret_cast<const sockaddr*>(&m_client), sizeof m_client);
        }
        return true;
    }

    const int m_fd;
    FrameRing& m_ring;
    const std::string& m_sdp;
    std::mutex m_writeLock;  // one RTSP answer or one frame at a time on the connection
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_closed{false};
    std::thread m_sender;
    bool m_tcp = true;  // set by SETUP, before PLAY starts the sender
    int m_udp = -1;
    int m_rtcp = -1;
    sockaddr_in m_client{};
};

std::string Sdp(const Clip& clip) {
    char profile[8];
    std::snprintf(profile, sizeof profile, "%02x%02x%02x", clip.sps.size() > 1 ? clip.sps[1] : 0,
                  clip.sps.size() > 2 ? clip.sps[2] : 0, clip.sps.size() > 3 ? clip.sps[3] : 0);
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=sluice-bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1;profile-level-id=" +
           std::string(profile) + ";sprop-parameter-sets=" + Base64(clip.sps) + "," +
           Base64(clip.pps) + "\r\na=control:track1\r\n";
}

// Makes one frame every 1/fps s, the clip's units in a loop, each stamped as it leaves.
void RunClock(const Clip& clip, int fps, FrameRing* ring) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    RtpStream stream;
    uint8_t stamp[kStampNalSize];
    for (uint64_t number = 0;; ++number) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(number * 1000000 / fps));
        const AccessUnit& unit = clip.units[number % clip.units.size()];
        WriteStampNal(0, number, stamp);
        auto frame = std::make_shared<RtpFrame>(PackFrame(
            unit, stamp, sizeof stamp, number,
            static_cast<uint32_t>(number * kRtpClock / static_cast<uint64_t>(fps)), &stream));
        // The stamp is the first NAL, in the first packet: its time is written last.
        WriteStampNal(MonotonicNs(), number, frame->framed.data() + frame->packets.front() + 12);
        ring->Push(std::move(frame));
    }
}

int Run(const Settings& s) {
    Clip clip;
    std::string error;
    if (!LoadClip(s.clip, &clip, &error)) {
        std::fprintf(stderr, "sluice-bench-rtsp: %s\n", error.c_str());
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(s.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1024) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "sluice-bench-rtsp: cannot listen on 127.0.0.1:%d\n", s.port);
        return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    static FrameRing ring;  // lives as long as the detached threads that use it
    static const std::string sdp = Sdp(clip);
    static Clip clipKept = std::move(clip);
    std::thread([fps = s.fps] { RunClock(clipKept, fps, &ring); }).detach();
    std::thread([lifetime = s.lifetime] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        _exit(0);
    }).detach();
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto session = std::make_shared<Session>(fd, ring, sdp);
        std::thread([session] { session->Serve(); }).detach();
    }
}

}  // namespace
}  // namespace sluice_bench

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    sluice_bench::Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--clip") {
            settings.clip = argv[i + 1];
        } else if (key == "--port") {
            settings.port = std::atoi(argv[i + 1]);
        } else if (key == "--fps") {
            settings.fps = std::atoi(argv[i + 1]);
        } else if (key == "--lifetime") {
            settings.lifetime = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "sluice-bench-rtsp: unknown argument %s\n", key.c_str());
            return 2;
        }
    }
    if (settings.clip.empty() || settings.fps <= 0) {
        std::fprintf(stderr,
                     "usage: sluice-bench-rtsp --clip clip.h264 [--port N] [--fps 25] "
                     "[--lifetime S]\n");
        return 2;
    }
    return sluice_bench::Run(settings);
}
