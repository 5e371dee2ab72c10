// What the plugin asks of an RTSP server, on both of its paths (its own reader, and FFmpeg's
// through the relay): one DESCRIBE per open, TEARDOWN at every stop, end and reconnection, the
// session kept alive at half its timeout, receiver reports, the channels the server chose, a
// first open tried again. Against the scripted server, which records every request, and
// GStreamer's, which refuses a second session when told to keep one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AvClient.h"
#include "CatRun.h"
#include "H264Rtp.h"
#include "LossyRtspProxy.h"
#include "Process.h"
#include "RtspServer.h"
#include "ScriptedRtspServer.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kSsrc = 0x12345678;

struct Path {
    const char* name;
    const char* options;
};
const Path kPaths[] = {{"own reader", ""}, {"through FFmpeg", "low_latency=0;"}};

struct Transport {
    const char* name;
    int32_t method;
};
const Transport kTransports[] = {{"TCP", SLUICE_TRANS_TCP}, {"UDP", SLUICE_TRANS_UDP}};

// Key frames at 25 fps, as many as asked, from sequence 1.
Script Frames(int count) {
    Script script;
    uint16_t sequence = 1;
    for (int frame = 0; frame < count; ++frame) {
        RtpHeader header;
        header.sequence = sequence;
        header.timestamp = static_cast<uint32_t>(frame) * 3600;
        header.ssrc = kSsrc;
        for (Bytes& packet : Packetize(KeyFrameNals(), header)) {
            ++sequence;
            script.events.push_back(MediaEvent::Rtp(std::move(packet), frame > 0 ? 40ms : 0ms));
        }
    }
    return script;
}

// sluice-cat's arguments for "key=value;key=value": one --option each.
std::vector<std::string> OptionArgs(std::vector<std::string> args, const std::string& options) {
    for (size_t at = 0; at < options.size();) {
        const size_t end = std::min(options.find(';', at), options.size());
        if (end > at) {
            args.insert(args.end(), {"--option", options.substr(at, end - at)});
        }
        at = end + 1;
    }
    return args;
}

bool WaitFrames(AvClient& client, size_t count, std::chrono::milliseconds timeout) {
    return client.WaitUntil([count](const std::vector<Got>& frames,
                                    const std::vector<Message>&) { return frames.size() >= count; },
                            timeout);
}

// Every stop sends TEARDOWN, whichever path read the stream and whatever it was doing: the
// server's record shows it, and shows one DESCRIBE.
TEST(RtspSessionTest, AStopSendsTeardownAndTheServerIsAskedOnce) {
    for (const Path& path : kPaths) {
        for (const Transport& transport : kTransports) {
            SCOPED_TRACE(std::string(path.name) + ", " + transport.name);
            ScriptedRtspServer server(Frames(200));
            AvClient client(server.Url());
            ASSERT_EQ(client.stream()->SetTransMethod(transport.method), SLUICE_OK);
            ASSERT_EQ(client.Start(std::string(path.options) + "read_timeout=5000"), SLUICE_OK);
            ASSERT_TRUE(WaitFrames(client, 5, 20s));
            EXPECT_EQ(client.Stop(), SLUICE_OK);
            EXPECT_TRUE(server.WaitForRequest("TEARDOWN", 3s));
            EXPECT_EQ(server.Count("DESCRIBE"), 1);
            EXPECT_EQ(server.LiveSessions(), 0);
        }
    }
}

// The end of a source with an end, and a reconnection, send TEARDOWN too: a server that keeps
// one session serves the next at once.
TEST(RtspSessionTest, AnEndAndAReconnectionSendTeardownToo) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        {
            SCOPED_TRACE("an end");
            Script script = Frames(10);
            script.sdp =
                "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
                "a=range:npt=0-0.4\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
            script.events.push_back(MediaEvent::Rtcp(RtcpBye({kSsrc}), 40ms));
            ScriptedRtspServer server(script);
            AvClient client(server.Url());
            ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
            ASSERT_EQ(client.Start(std::string(path.options) + "read_timeout=5000"), SLUICE_OK);
            ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_END_OF_STREAM, 20s));
            EXPECT_TRUE(server.WaitForRequest("TEARDOWN", 3s));
        }
        {
            SCOPED_TRACE("a reconnection");
            Script script = Frames(3);  // then silence: the read timeout drops it
            script.sessionLimit = 1;
            ScriptedRtspServer server(script);
            AvClient client(server.Url());
            ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
            ASSERT_EQ(client.Start(std::string(path.options) +
                                   "read_timeout=1000;retries=1;retry_delay=50"),
                      SLUICE_OK);
            // The second session plays too: the first was torn down before it asked.
            EXPECT_TRUE(WaitFrames(client, 6, 30s));
            EXPECT_EQ(client.Stop(), SLUICE_OK);
            const std::vector<RecordedRequest> log = server.RequestLog();
            int plays = 0;
            int teardownsBeforeSecondPlay = 0;
            for (const RecordedRequest& request : log) {
                if (request.method == "PLAY" && ++plays == 2) {
                    break;
                }
                teardownsBeforeSecondPlay += request.method == "TEARDOWN" ? 1 : 0;
            }
            EXPECT_EQ(plays, 2);
            EXPECT_EQ(teardownsBeforeSecondPlay, 1);
            EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                                     [](const RecordedRequest& r) { return r.status == 503; }));
        }
    }
}

// A session of timeout=2 stays alive for as long as the stream runs, over either transport: the
// keep-alive goes at half the timeout, not at the timeout or later.
TEST(RtspSessionTest, KeepAlivesComeWithinHalfTheSessionTimeout) {
    for (const Path& path : kPaths) {
        for (const Transport& transport : kTransports) {
            SCOPED_TRACE(std::string(path.name) + ", " + transport.name);
            Script script = Frames(1);
            script.sessionTimeoutS = 2;
            ScriptedRtspServer server(script);
            AvClient client(server.Url());
            ASSERT_EQ(client.stream()->SetTransMethod(transport.method), SLUICE_OK);
            ASSERT_EQ(client.Start(std::string(path.options) + "read_timeout=60000"), SLUICE_OK);
            std::this_thread::sleep_for(5s);
            EXPECT_EQ(server.LiveSessions(), 1);
            Clock::time_point last{};
            for (const RecordedRequest& request : server.RequestLog()) {
                if (request.method == "PLAY") {
                    last = request.at;
                }
            }
            int alive = 0;
            for (const RecordedRequest& request : server.KeepAlives()) {
                const auto gap =
                    std::chrono::duration_cast<std::chrono::milliseconds>(request.at - last)
                        .count();
                // Half the timeout is 1 s; the session would die past 2 s.
                EXPECT_LT(gap, 1800) << "a keep-alive " << gap << " ms after the one before";
                last = request.at;
                ++alive;
            }
            EXPECT_GE(alive, 3);
            EXPECT_EQ(client.Stop(), SLUICE_OK);
        }
    }
}

// The server answers interleaved channels of its own choice: the media comes there, and is read
// there, not on the 0 and 1 that were asked for.
TEST(RtspSessionTest, TheChannelsTheServerChoseAreRead) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Script script = Frames(20);
        script.channel = 4;
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
        ASSERT_EQ(client.Start(std::string(path.options) + "read_timeout=5000"), SLUICE_OK);
        EXPECT_TRUE(WaitFrames(client, 10, 20s));
        EXPECT_EQ(client.Stop(), SLUICE_OK);
    }
}

// Servers that time sessions out by RTCP see a live client: receiver reports about the media's
// source come over UDP to the server's RTCP port and interleaved on the RTCP channel.
TEST(RtspSessionTest, ReceiverReportsGoOutOnEitherTransport) {
    for (const Transport& transport : kTransports) {
        SCOPED_TRACE(transport.name);
        ScriptedRtspServer server(Frames(250));
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(transport.method), SLUICE_OK);
        ASSERT_EQ(client.Start("read_timeout=5000"), SLUICE_OK);
        bool reported = false;
        const Clock::time_point until = Clock::now() + 10s;
        while (!reported && Clock::now() < until) {
            server.WaitForClientPackets(1, 500ms);
            for (const ClientPacket& packet : server.ClientPackets()) {
                const bool rtcp = transport.method == SLUICE_TRANS_UDP || packet.channel == 1;
                for (const RtcpPart& part :
                     rtcp ? ReadRtcp(packet.bytes) : std::vector<RtcpPart>{}) {
                    reported = reported || (part.type == 201 && !part.blocks.empty() &&
                                            part.blocks[0].ssrc == kSsrc);
                }
            }
        }
        EXPECT_TRUE(reported);
        EXPECT_EQ(client.Stop(), SLUICE_OK);
    }
}

// GStreamer's server told to keep one session: three runs in a row on each path all play, since
// each run's TEARDOWN frees the session for the next.
TEST(RtspSessionTest, AServerThatKeepsOneSessionServesRunAfterRun) {
    RtspServer server;
    RtspServerOptions options;
    options.maxSessions = 1;
    ASSERT_TRUE(server.Start(options));
    for (const Path& path : kPaths) {
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(std::string(path.name) + ", run " + std::to_string(run));
            const CatResult cat = RunCat(OptionArgs({"--null", "--frames", "10", "--trans", "tcp"},
                                                    std::string(path.options) + "retries=0"),
                                         server.Url("/live"));
            EXPECT_EQ(cat.process.exitCode, 0) << cat.process.err;
            EXPECT_EQ(cat.Field("frames"), "10") << cat.process.err;
        }
    }
}

// GStreamer's server with shared media, video and audio, as its test-launch example sets it up:
// audio asked for, so FFmpeg reads it, through the relay, with the one DESCRIBE the plugin asked;
// the server is asked once per open, and every run gets both tracks.
TEST(RtspSessionTest, SharedMediaWithAudioServesEveryRun) {
    RtspServer server;
    RtspServerOptions options;
    options.shared = true;
    ASSERT_TRUE(server.Start(options));
    LossyRtspProxy proxy(server.Port());  // no faults: it logs what was asked
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const CatResult cat =
            RunCat({"--null", "--duration", "2", "--trans", "tcp", "--option", "retries=0"},
                   proxy.Url("/liveav"));
        EXPECT_EQ(cat.process.exitCode, 0) << cat.process.err;
        EXPECT_GT(cat.TrackNumber("video", "frames"), 10) << cat.process.err;
        EXPECT_GT(cat.TrackNumber("audio", "frames"), 10) << cat.process.err;
    }
    EXPECT_EQ(proxy.Count("DESCRIBE"), 2);
    EXPECT_TRUE(proxy.WaitForMethod("TEARDOWN", 3s));
}

// A camera still starting: the first open is tried again as a reconnection would be, and the
// stream plays once the server is up.
TEST(RtspSessionTest, AFirstOpenThatFailsIsTriedAgain) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const int port = FreePort();
        AvClient client("rtsp://127.0.0.1:" + std::to_string(port) + "/live");
        ASSERT_EQ(
            client.Start(std::string(path.options) +
                         "connect_timeout=1000;retries=40;retry_delay=300;retry_delay_max=500"),
            SLUICE_OK);
        // The server comes up while the client tries (started here: a child process dies with
        // the thread that started it).
        std::this_thread::sleep_for(1500ms);
        RtspServer server;
        RtspServerOptions options;
        options.port = port;
        ASSERT_TRUE(server.Start(options));
        EXPECT_TRUE(WaitFrames(client, 5, 30s));
        const std::vector<int32_t> codes = client.Codes();
        EXPECT_NE(std::find(codes.begin(), codes.end(), SLUICE_MSG_RECONNECTING), codes.end());
        EXPECT_NE(std::find(codes.begin(), codes.end(), SLUICE_MSG_RECONNECTED), codes.end());
        // Nothing was lost before the first frame: it is not flagged.
        EXPECT_EQ(client.Frames().front().flags & SLUICE_FRAME_DISCONTINUITY, 0u);
        EXPECT_EQ(client.Stop(), SLUICE_OK);
    }
}

// A stop cuts FFmpeg's reads short, and what it says of that (a packet cut off, a NAL unit of no
// size) is no news to the client: nothing of FFmpeg's comes on stderr. sluice-cat stops the
// stream when the duration is reached, in the middle of whatever FFmpeg reads then.
TEST(RtspSessionTest, AStopNeverMakesFfmpegPrint) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    for (const Transport& transport : kTransports) {
        for (const char* duration : {"0.5", "1.3", "2.7"}) {
            SCOPED_TRACE(std::string(transport.name) + ", " + duration + " s");
            // Warnings and errors, where one of FFmpeg's would show.
            const CatResult cat = RunCat({"--null", "--duration", duration, "--trans",
                                          transport.method == SLUICE_TRANS_TCP ? "tcp" : "udp"},
                                         server.Url("/h264"), 60s, {"KIVLOG_LEVEL=4"});
            EXPECT_EQ(cat.process.exitCode, 0) << cat.process.err;
            EXPECT_EQ(cat.process.err.find("ffmpeg"), std::string::npos) << cat.process.err;
            EXPECT_EQ(cat.process.err.find("orrupt"), std::string::npos) << cat.process.err;
        }
    }
}

// RTP over UDP asks for a receive buffer large enough for a key frame's burst, and what the
// system granted (it caps the request) is an information record, on both paths.
TEST(RtspSessionTest, TheUdpReceiveBufferGrantedIsRecorded) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const CatResult cat = RunCat(OptionArgs({"--null", "--frames", "5", "--trans", "udp"},
                                                std::string(path.options) + "retries=0"),
                                     server.Url("/live"), 60s, {"KIVLOG_LEVEL=3"});
        EXPECT_EQ(cat.process.exitCode, 0) << cat.process.err;
        EXPECT_NE(cat.process.err.find(" 3 av "), std::string::npos) << cat.process.err;
        EXPECT_NE(cat.process.err.find("KiB granted (8192 KiB asked for)"), std::string::npos)
            << cat.process.err;
    }
}

}  // namespace
}  // namespace sluice::avtest
