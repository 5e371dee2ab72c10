// The av plugin against real servers on 127.0.0.1, each started by its test: the GStreamer RTSP
// test server, an HTTP server in the test process, openssl as an HTTPS server, and ffmpeg as an
// RTMP server and an RTP sender. sluice-cat runs as a subprocess where the written file, the exit
// code or the text is the point; elsewhere the stream is opened in-process to look at every frame
// and message.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <thread>

#include "AvClient.h"
#include "CatRun.h"
#include "HttpServer.h"
#include "RtspServer.h"
#include "ScriptedRtspServer.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Accepts connections (the kernel does, into its backlog) and never says a word.
class SilentServer {
public:
    SilentServer() {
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
    }
    ~SilentServer() { close(m_fd); }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/silent"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class OutputFile {
public:
    explicit OutputFile(const std::string& name)
        : m_path(std::string(SLUICE_AV_MEDIA_DIR) + "/../out-" + name + "-" +
                 std::to_string(getpid()) + ".bin") {}
    ~OutputFile() { unlink(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// openssl's test server, serving the media folder over HTTPS with the certificate made for
// 127.0.0.1 alone.
class HttpsServer {
public:
    bool Start() {
        m_port = FreePort();
        // -WWW serves files from its current folder; sh goes there and becomes the server.
        return m_child.Start({"/bin/sh", "-c",
                              "cd \"$0\" && exec openssl s_server -quiet -WWW -accept \"$1\" "
                              "-cert tls-cert.pem -key tls-key.pem",
                              MediaPath(""), std::to_string(m_port)}) &&
               WaitListening(m_port, 10s);
    }
    std::string Url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    Child m_child;
    int m_port = 0;
};

// ---- RTSP: the written file plays -----------------------------------------------------------

// Each stream is one video track (audio=0): the plugin's own RTSP client reads it, except over
// HTTP tunnelling and with low_latency=0, where FFmpeg's does.
struct RtspCatRow {
    const char* name;
    const char* trans;
    const char* mount;
    const char* codec;      // sluice-cat's four-character code
    const char* probeName;  // ffprobe's codec name
    const char* reader = "low_latency=1";
};

void PrintTo(const RtspCatRow& row, std::ostream* out) {
    *out << row.name;
}

class RtspCatTest : public ::testing::TestWithParam<RtspCatRow> {};

TEST_P(RtspCatTest, WritesAFileThatProbesAsTheClip) {
    const RtspCatRow& row = GetParam();
    RtspServer server;
    ASSERT_TRUE(server.Start());
    OutputFile out(row.name);
    const CatResult cat = RunCat(
        {"--trans", row.trans, "--option", "audio=0", "--option", row.reader, "-o", out.path()},
        server.Url(row.mount));
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "end-of-stream");
    EXPECT_EQ(cat.Field("frames"), "50");  // the empty end marker is no frame
    EXPECT_EQ(cat.Field("key_frames"), "5");
    EXPECT_EQ(cat.Field("sequence_gaps"), "0");
    EXPECT_EQ(cat.TrackField("video", "codec"), row.codec);
    EXPECT_EQ(cat.TrackField("video", "width"), "320");

    const Probe probe = ProbeFile(out.path());
    EXPECT_EQ(probe.codec, row.probeName);
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 240);
    EXPECT_EQ(probe.frames, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RtspCatTest,
    ::testing::Values(
        RtspCatRow{"H264OverUdp", "udp", "/h264", "H264", "h264"},
        RtspCatRow{"H264OverTcp", "tcp", "/h264", "H264", "h264"},
        RtspCatRow{"H264OverHttpTunnel", "http", "/h264", "H264", "h264"},
        RtspCatRow{"H265OverTcp", "tcp", "/h265", "H265", "hevc"},
        RtspCatRow{"H265OverUdp", "udp", "/h265", "H265", "hevc"},
        RtspCatRow{"H264OverUdpThroughFfmpeg", "udp", "/h264", "H264", "h264", "low_latency=0"},
        RtspCatRow{"H265OverTcpThroughFfmpeg", "tcp", "/h265", "H265", "hevc", "low_latency=0"}),
    [](const ::testing::TestParamInfo<RtspCatRow>& row) { return row.param.name; });

TEST(RtspTest, FramesKeepTheClipsKeyFramesAndTimesWithAudioBeside) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    AvClient client(server.Url("/h264"));
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
    ASSERT_EQ(client.Start(""), SLUICE_OK);
    EXPECT_EQ(client.stream()->ForceIFrame(), SLUICE_E_NOT_SUPPORTED);  // a live source
    ASSERT_TRUE(client.WaitStopped(30s));

    const std::vector<Got> video = client.Video();
    ASSERT_EQ(video.size(), 50u);
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].key(), i % 10 == 0);
        EXPECT_EQ(video[i].width, 320u);
        if (video[i].key()) {
            EXPECT_EQ(video[i].data[4] & 0x1f, 7);  // SPS in front
        }
        if (i > 0) {
            EXPECT_GT(video[i].pts, video[i - 1].pts);
        }
    }
    size_t audio = 0;
    for (const Got& got : client.Frames()) {
        if (got.kind != SLUICE_MEDIA_AUDIO) {
            continue;
        }
        ++audio;
        EXPECT_EQ(got.codec, SLUICE_CODEC_AAC);
        EXPECT_EQ(got.data.at(0), 0xff);
    }
    EXPECT_GT(audio, 50u);
    EXPECT_EQ(client.Codes(), (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM,
                                                    SLUICE_MSG_STOPPED}));
}

// ---- RTSP: a server that goes away -----------------------------------------------------------

struct ReconnectRow {
    const char* name;
    int32_t transport;
    const char* reader;  // the plugin's own RTSP client, or FFmpeg's
};

void PrintTo(const ReconnectRow& row, std::ostream* out) {
    *out << row.name;
}

class RtspReconnectTest : public ::testing::TestWithParam<ReconnectRow> {};

TEST_P(RtspReconnectTest, AKilledServerIsReconnectedWhenItComesBack) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    AvClient client(server.Url("/live"));
    ASSERT_EQ(client.stream()->SetTransMethod(GetParam().transport), SLUICE_OK);
    ASSERT_EQ(client.Start(std::string(GetParam().reader) +
                           ";retries=40;retry_delay=100;retry_delay_max=250;read_timeout=2000"),
              SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 5; }, 20s));

    server.Kill();
    ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_RECONNECTING, 20s));
    EXPECT_EQ(client.Detail(SLUICE_MSG_RECONNECTING), 1);  // attempts count from 1
    const int port = server.Port();
    ASSERT_TRUE(server.Start(port));
    ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_RECONNECTED, 20s));
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) {
            return std::any_of(frames.begin(), frames.end(), [](const Got& got) {
                return (got.flags & SLUICE_FRAME_DISCONTINUITY) != 0;
            });
        },
        20s));
    EXPECT_EQ(client.Stop(), SLUICE_OK);

    // One frame says that the stream went on after a gap: the first one after the reconnection.
    const std::vector<Got> frames = client.Frames();
    size_t flagged = 0;
    for (const Got& got : frames) {
        if ((got.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
            ++flagged;
        }
    }
    EXPECT_EQ(flagged, 1u);
    const std::vector<int32_t> codes = client.Codes();
    EXPECT_EQ(codes.front(), SLUICE_MSG_STARTED);
    EXPECT_EQ(codes.back(), SLUICE_MSG_STOPPED);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SLUICE_MSG_ERROR), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RtspReconnectTest,
    ::testing::Values(ReconnectRow{"Udp", SLUICE_TRANS_UDP, "low_latency=1"},
                      ReconnectRow{"Tcp", SLUICE_TRANS_TCP, "low_latency=1"},
                      ReconnectRow{"UdpThroughFfmpeg", SLUICE_TRANS_UDP, "low_latency=0"},
                      ReconnectRow{"TcpThroughFfmpeg", SLUICE_TRANS_TCP, "low_latency=0"}),
    [](const ::testing::TestParamInfo<ReconnectRow>& row) { return row.param.name; });

TEST(RtspTest, AServerThatStaysAwayEndsTheStreamAfterTheLastRetry) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    CatResult cat;
    std::thread run([&] {
        cat = RunCat({"-v", "--null", "--trans", "tcp", "--option", "retries=2", "--option",
                      "retry_delay=100"},
                     server.Url("/live"));
    });
    std::this_thread::sleep_for(1500ms);
    server.Kill();
    run.join();
    EXPECT_EQ(cat.process.exitCode, 1) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "stream-error");
    EXPECT_EQ(cat.Field("reconnects"), "2");
    EXPECT_NE(cat.process.err.find("gave up after 2 retries"), std::string::npos)
        << cat.process.err;
    // The drop is told as it happens, in the tool's words, once for the reconnection.
    EXPECT_NE(cat.process.err.find("\nsluice-cat: reconnecting: "), std::string::npos)
        << cat.process.err;
}

// ---- Faults: each one's message, code and exit code -------------------------------------------

struct FaultRow {
    const char* name;
    std::string url;
    std::string options;
    intptr_t error;
};

TEST(FaultTest, EachFaultEndsTheStreamWithItsErrorAndNoFrames) {
    SilentServer silent;
    HttpServer http;
    HttpServer::Route stall = HttpServer::File("video/mp2t", ReadFile(MediaPath("h264.ts")));
    stall.stallAfter = stall.body.size() * 2 / 3;
    http.Add("/stall.ts", stall);
    ASSERT_TRUE(http.Start());

    const FaultRow rows[] = {
        // With a login, as camera URLs have: no text about the stream shows its password. A
        // first open that fails is retried like a reconnection: retries=0 says at once.
        {"no server on the port",
         "rtsp://admin:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/x",
         "connect_timeout=3000;retries=0", SLUICE_E_IO},
        // Forms FFmpeg also reads a login from, without "//".
        {"no server, a login after the colon",
         "rtsp:admin:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/x",
         "connect_timeout=3000;retries=0", SLUICE_E_IO},
        {"no server, a login after one slash",
         "rtsp:/admin:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/x",
         "connect_timeout=3000;retries=0", SLUICE_E_IO},
        {"no http server, a login after the colon",
         "http:admin:s3cret@127.0.0.1:" + std::to_string(FreePort()) + "/x.ts", "", SLUICE_E_IO},
        {"a server that says nothing", silent.Url(), "connect_timeout=1500;retries=0",
         SLUICE_E_TIMEOUT},
        {"a corrupt file", "file:" + MediaPath("corrupt.mp4"), "", SLUICE_E_IO},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        AvClient client(row.url);
        ASSERT_EQ(client.Start(row.options), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(30s));
        EXPECT_EQ(client.Codes(), (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_REASON,
                                                        SLUICE_MSG_ERROR, SLUICE_MSG_STOPPED}));
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), row.error);
        EXPECT_TRUE(client.Frames().empty());
        const std::vector<std::string> reasons = client.Reasons();
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].find("s3cret"), std::string::npos) << reasons[0];

        std::vector<std::string> args = {"--null", "-v"};
        for (size_t at = 0; at < row.options.size();) {
            const size_t end = std::min(row.options.find(';', at), row.options.size());
            args.insert(args.end(), {"--option", row.options.substr(at, end - at)});
            at = end + 1;
        }
        const CatResult cat = RunCat(args, row.url);
        EXPECT_EQ(cat.process.exitCode, 1) << cat.process.err;
        EXPECT_EQ(cat.Field("ended"), "stream-error");
        // Why, in the tool's own words: the plugin's reason.
        EXPECT_NE(cat.process.err.find(reasons[0]), std::string::npos) << cat.process.err;
        EXPECT_EQ((cat.process.out + cat.process.err).find("s3cret"), std::string::npos)
            << cat.process.out << cat.process.err;
    }

    // An HTTP source that stalls mid-stream: frames first, then the read timeout.
    AvClient stalled(http.Url("/stall.ts"));
    ASSERT_EQ(stalled.Start("read_timeout=1500;retries=0"), SLUICE_OK);
    ASSERT_TRUE(stalled.WaitStopped(30s));
    EXPECT_FALSE(stalled.Frames().empty());
    EXPECT_EQ(stalled.Detail(SLUICE_MSG_ERROR), SLUICE_E_TIMEOUT);
}

TEST(FaultTest, StopAndDestroyCutABlockedConnectShort) {
    SilentServer silent;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        auto client = std::make_unique<AvClient>(silent.Url());
        ASSERT_EQ(client->Start("connect_timeout=60000"), SLUICE_OK);
        std::this_thread::sleep_for(300ms);
        const auto before = std::chrono::steady_clock::now();
        if (destroy) {
            client.reset();
        } else {
            EXPECT_EQ(client->Stop(), SLUICE_OK);
        }
        // Far inside the 60 s the connect would otherwise take; a bound, not a benchmark.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        if (!destroy) {
            EXPECT_EQ(client->Codes(),
                      (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_STOPPED}));
        }
    }
}

// A source that goes silent on an open connection is given up after the read timeout, and the
// text says so, however long the connect timeout.
TEST(FaultTest, AStallEndsTheStreamAfterTheReadTimeoutNotTheConnectTimeout) {
    HttpServer http;
    // No length: the whole clip, then silence, as a live source that hangs.
    HttpServer::Route stall{"HTTP/1.0 200 OK\r\nContent-Type: video/mp2t",
                            ReadFile(MediaPath("h264.ts")), 0};
    stall.stallAfter = stall.body.size();
    http.Add("/hangs.ts", stall);
    ASSERT_TRUE(http.Start());
    const auto before = std::chrono::steady_clock::now();
    const CatResult cat = RunCat({"-v", "--null", "--option", "read_timeout=1000", "--option",
                                  "connect_timeout=15000", "--option", "retries=0"},
                                 http.Url("/hangs.ts"));
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - before)
                            .count();
    EXPECT_EQ(cat.process.exitCode, 1) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "stream-error");
    EXPECT_NE(cat.Field("frames"), "0");
    // A bound far from either timeout: about 1 s of silence, not the connect timeout's 15 s.
    EXPECT_LT(tookMs, 8000);
    EXPECT_NE(cat.process.err.find("for 1000 ms"), std::string::npos) << cat.process.err;
    EXPECT_EQ(cat.process.err.find("15000"), std::string::npos) << cat.process.err;
}

// A reopen that succeeds is not a frame: the retries are counted from the last delivered frame,
// so a server that takes every connection and then sends nothing uses them up.
TEST(RtspTest, RetriesRunOutWhenAServerAnswersButSendsNoFrame) {
    ScriptedRtspServer server;  // the handshake, then nothing at all
    AvClient client(server.Url());
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
    ASSERT_EQ(client.Start("retries=2;retry_delay=50;read_timeout=700;connect_timeout=2000"),
              SLUICE_OK);
    // A bound only: each attempt waits a read timeout or two, and the fault retries forever.
    ASSERT_TRUE(client.WaitStopped(60s));
    EXPECT_TRUE(client.Frames().empty());
    std::vector<intptr_t> attempts;
    for (const Message& m : client.Messages()) {
        if (m.code == SLUICE_MSG_RECONNECTING) {
            attempts.push_back(m.detail);
        }
    }
    EXPECT_EQ(attempts, (std::vector<intptr_t>{1, 2}));
    const std::vector<int32_t> codes = client.Codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[codes.size() - 2], SLUICE_MSG_ERROR);
    // Why, before each reconnection's first attempt and before the end, which says it gave up.
    EXPECT_EQ(codes[codes.size() - 3], SLUICE_MSG_REASON);
    const auto first = std::find(codes.begin(), codes.end(), SLUICE_MSG_RECONNECTING);
    ASSERT_NE(first, codes.begin());
    EXPECT_EQ(first[-1], SLUICE_MSG_REASON);
    const std::vector<std::string> reasons = client.Reasons();
    ASSERT_GE(reasons.size(), 2u);
    EXPECT_EQ(reasons.back().rfind("gave up after 2 retries: ", 0), 0u) << reasons.back();
    EXPECT_GE(server.Connections(), 1);
}

// Media that comes as the server sends it can neither be read faster nor start again.
TEST(OptionsRefusedTest, RateAndLoopAreRefusedWhereTheyCannotApply) {
    const struct {
        const char* url;
        const char* options;
        intptr_t result;
    } rows[] = {
        {"rtmp://127.0.0.1:1/live/x", "loop=1", SLUICE_E_INVALID_ARGUMENT},
        {"rtmp://127.0.0.1:1/live/x", "rate=max", SLUICE_E_INVALID_ARGUMENT},
        {"rtsp://127.0.0.1:1/x", "rate=max", SLUICE_E_INVALID_ARGUMENT},
        {"rtsps://127.0.0.1:1/x", "loop=1", SLUICE_E_INVALID_ARGUMENT},
        {"udp://127.0.0.1:1", "loop=1", SLUICE_E_INVALID_ARGUMENT},
        {"rtsp://127.0.0.1:1/x", "rate=real;retries=0", SLUICE_OK},  // as it comes anyway
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.url) + " " + row.options);
        AvClient client(row.url);
        EXPECT_EQ(client.Start(row.options), row.result);
    }
}

// ---- HTTP ---------------------------------------------------------------------------------

TEST(HttpTest, AnMpegTsClipOverHttpWritesAFileThatProbesAsTheClip) {
    HttpServer http;
    http.Add("/clip.ts", HttpServer::File("video/mp2t", ReadFile(MediaPath("h264.ts"))));
    ASSERT_TRUE(http.Start());
    OutputFile out("http");
    const CatResult cat = RunCat({"--option", "audio=0", "-o", out.path()}, http.Url("/clip.ts"));
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(cat.Field("key_frames"), "5");
    const Probe probe = ProbeFile(out.path());
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.frames, 50);
}

std::string Playlist(const std::string& segment) {
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + segment +
           "\n#EXT-X-ENDLIST\n";
}

HttpServer::Route Redirect(const std::string& location) {
    return {"HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0", "", SIZE_MAX};
}

struct ReachRow {
    const char* name;
    const char* path;
    bool plays;  // otherwise refused before any frame
};

// An http stream may use only http (and tcp under it), whatever a server redirects it to or a
// playlist or SDP names. FFmpeg itself refuses local files here, and a redirect to a scheme other
// than http or https; an https redirect or segment, and the RTP of an SDP, only the stream's own
// whitelist keeps out. The two rows that play show that redirects and playlists as such work, so
// each refusal is its target's protocol.
TEST(HttpTest, RedirectsAndPlaylistsReachOnlyWhatHttpIsBuiltOn) {
    HttpsServer https;
    ASSERT_TRUE(https.Start());
    RtspServer rtsp;
    ASSERT_TRUE(rtsp.Start());
    const std::string local = "file://" + MediaPath("h264.ts");
    const std::string secure = https.Url("127.0.0.1", "/h264.ts");
    const std::string mpegUrl = "application/vnd.apple.mpegurl";
    HttpServer http;
    http.Add("/clip.ts", HttpServer::File("video/mp2t", ReadFile(MediaPath("h264.ts"))));
    // Relative, since the server's port is known only once it runs.
    http.Add("/moved-here.ts", Redirect("/clip.ts"));
    http.Add("/here.m3u8", HttpServer::File(mpegUrl, Playlist("clip.ts")));
    http.Add("/moved-local.ts", Redirect(local));
    http.Add("/local.m3u8", HttpServer::File(mpegUrl, Playlist(local)));
    http.Add("/moved-https.ts", Redirect(secure));
    http.Add("/https.m3u8", HttpServer::File(mpegUrl, Playlist(secure)));
    http.Add("/moved-rtsp", Redirect(rtsp.Url("/h264")));
    // ffmpeg sends the clip as RTP to a port of this machine, where the SDP tells to listen.
    const int rtpPort = FreePort() & ~1;  // RTP on an even port, RTCP on the next
    http.Add("/rtp.sdp", HttpServer::File("application/sdp",
                                          "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=clip\r\nc=IN IP4 "
                                          "127.0.0.1\r\nt=0 0\r\nm=video " +
                                              std::to_string(rtpPort) +
                                              " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                              "a=fmtp:96 packetization-mode=1\r\n"));
    Child rtpSender;
    ASSERT_TRUE(
        rtpSender.Start({SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                         "-stream_loop", "-1", "-i", MediaPath("h264.ts"), "-an", "-c", "copy",
                         "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(rtpPort)}));
    ASSERT_TRUE(http.Start());

    const ReachRow rows[] = {
        {"a redirect to another http path", "/moved-here.ts", true},
        {"a playlist of http segments", "/here.m3u8", true},
        {"a redirect to a local file", "/moved-local.ts", false},
        {"a playlist of local files", "/local.m3u8", false},
        {"a redirect to https", "/moved-https.ts", false},
        {"a playlist of https segments", "/https.m3u8", false},
        {"a redirect to rtsp", "/moved-rtsp", false},
        {"an SDP of RTP over UDP", "/rtp.sdp", false},
    };
    for (const ReachRow& row : rows) {
        SCOPED_TRACE(row.name);
        AvClient client(http.Url(row.path));
        ASSERT_EQ(client.Start("retries=0;connect_timeout=5000;audio=0"), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(30s));
        if (row.plays) {
            EXPECT_EQ(client.Video().size(), 50u);
            EXPECT_EQ(client.Codes(),
                      (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM,
                                            SLUICE_MSG_STOPPED}));
        } else {
            EXPECT_TRUE(client.Frames().empty());
            EXPECT_EQ(client.Codes(), (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_REASON,
                                                            SLUICE_MSG_ERROR, SLUICE_MSG_STOPPED}));
            EXPECT_NE(client.Detail(SLUICE_MSG_ERROR), INTPTR_MIN);
        }
    }
}

// ---- HTTPS and RTSPS: whose certificate is checked --------------------------------------------

struct HttpsRow {
    const char* name;
    const char* host;
    std::string options;
    bool plays;  // otherwise refused before any frame
};

void PrintTo(const HttpsRow& row, std::ostream* out) {
    *out << row.name;
}

class HttpsTest : public ::testing::TestWithParam<HttpsRow> {};

// The server's certificate is checked by default, against the system's authorities, and its
// name against the URL's host; ca_file names other authorities, tls_verify=0 drops the check.
TEST_P(HttpsTest, TheServersCertificateIsCheckedUnlessTheClientSaysOtherwise) {
    const HttpsRow& row = GetParam();
    HttpsServer https;
    ASSERT_TRUE(https.Start());
    AvClient client(https.Url(row.host, "/h264.ts"));
    ASSERT_EQ(client.Start("retries=0;audio=0;" + row.options), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    if (row.plays) {
        EXPECT_EQ(client.Video().size(), 50u);
    } else {
        EXPECT_TRUE(client.Frames().empty());
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_IO);
        // The words say what was refused and what to do about it.
        // FFmpeg's own words, in the plugin's record.
        const CatResult cat =
            RunCat({"-v", "--null", "--option", "retries=0", "--option", "audio=0", "--option",
                    row.options.empty() ? "from_key=1" : row.options},
                   https.Url(row.host, "/h264.ts"));
        EXPECT_NE(cat.process.err.find("its certificate was refused"), std::string::npos)
            << cat.process.err;
        EXPECT_NE(cat.process.err.find("tls_verify=0 connects without the check"),
                  std::string::npos)
            << cat.process.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, HttpsTest,
    ::testing::Values(HttpsRow{"OfAnUnknownAuthorityIsRefused", "127.0.0.1", "", false},
                      HttpsRow{"OfTheGivenAuthorityPlays", "127.0.0.1",
                               "ca_file=" + MediaPath("tls-cert.pem"), true},
                      HttpsRow{"ForAnotherNameIsRefused", "localhost",
                               "ca_file=" + MediaPath("tls-cert.pem"), false},
                      HttpsRow{"UncheckedWhenTheClientSaysSoPlays", "127.0.0.1", "tls_verify=0",
                               true}),
    [](const ::testing::TestParamInfo<HttpsRow>& row) { return std::string(row.param.name); });

// FFmpeg cannot check an rtsps server's certificate, so an rtsps stream connects only when the
// client gives up the check itself.
TEST(RtspsTest, ConnectsOnlyWhenTheClientGivesUpTheCertificateCheck) {
    const std::string url = "rtsps://127.0.0.1:" + std::to_string(FreePort()) + "/stream";
    AvClient refused(url);
    ASSERT_EQ(refused.Start("retries=0"), SLUICE_OK);
    ASSERT_TRUE(refused.WaitStopped(10s));
    EXPECT_EQ(refused.Detail(SLUICE_MSG_ERROR), SLUICE_E_NOT_SUPPORTED);

    // Past the check, the connection itself fails: nothing listens there.
    AvClient unchecked(url);
    ASSERT_EQ(unchecked.Start("retries=0;tls_verify=0;connect_timeout=3000"), SLUICE_OK);
    ASSERT_TRUE(unchecked.WaitStopped(10s));
    const intptr_t error = unchecked.Detail(SLUICE_MSG_ERROR);
    EXPECT_NE(error, INTPTR_MIN);
    EXPECT_NE(error, SLUICE_E_NOT_SUPPORTED);
}

// ---- RTMP, with ffmpeg as the server ----------------------------------------------------------

TEST(RtmpTest, AClipPublishedByFfmpegPlaysThroughRtmp) {
    const int port = FreePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/clip";
    Child server;
    ASSERT_TRUE(server.Start({SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-re", "-i", MediaPath("h264.mp4"), "-c", "copy", "-an", "-f", "flv",
                              "-listen", "1", url}));
    OutputFile out("rtmp");
    // ffmpeg listens a moment after it starts; until then the port refuses. Its server hangs up
    // after the last frame without RTMP's end-of-stream status, which the client cannot tell from
    // a lost connection: with no retries that ends the stream as an error, after every frame.
    CatResult cat;
    for (int attempt = 0; attempt < 50; ++attempt) {
        cat = RunCat({"--option", "retries=0", "-o", out.path()}, url);
        if (cat.Field("frames") != "0") {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(cat.Field("frames"), "50") << cat.process.err;
    EXPECT_EQ(cat.Field("key_frames"), "5");
    EXPECT_EQ(cat.TrackField("video", "codec"), "H264");
    const Probe probe = ProbeFile(out.path());
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.frames, 50);
}

}  // namespace
}  // namespace sluice::avtest

namespace sluice::avtest {
namespace {

TEST(ShippedConfigTest, SluiceProbeShowsTheAvPluginServedUnderEveryName) {
    const Finished probe =
        RunToEnd({SLUICE_AV_PROBE, "--config", SLUICE_AV_CONFIG, "-v"}, std::chrono::seconds(30));
    ASSERT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    for (const char* name : {"rtsp", "rtsps", "rtmp", "http", "https", "file", "udp"}) {
        SCOPED_TRACE(name);
        // Its row in the probe's list: line, name, verdict, library.
        EXPECT_TRUE(std::regex_search(
            probe.out, std::regex("\n +[0-9]+  " + std::string(name) + " +served +/")))
            << probe.out;
        EXPECT_NE(probe.out.find("plugin name[" + std::string(name) + "], ret[0]"),
                  std::string::npos)
            << probe.out;
    }
    EXPECT_NE(probe.out.find("8 of 8 plugin lines served"), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace sluice::avtest
