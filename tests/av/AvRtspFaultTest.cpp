// The plugin's own RTSP reader against scripted servers that go wrong as servers in the field
// do: a stall hidden behind reports, text or other channels, a unit that never ends, a BYE of
// somebody else's, timestamps that leap by 2^31, an answer too long to be one. Each ends the way
// the README says, in the time it says, with the reason in words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AvClient.h"
#include "CatRun.h"
#include "H264Rtp.h"
#include "ScriptedRtspServer.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr uint32_t kSsrc = 0x12345678;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The clip's key frame as RTP at `frame` of a 25 fps stream, sequence numbers from `*sequence`.
std::vector<Bytes> Frame(int frame, uint16_t* sequence, uint32_t ssrc = kSsrc) {
    RtpHeader header;
    header.sequence = *sequence;
    header.timestamp = static_cast<uint32_t>(frame) * 3600;
    header.ssrc = ssrc;
    std::vector<Bytes> packets = Packetize(KeyFrameNals(), header);
    *sequence = static_cast<uint16_t>(*sequence + packets.size());
    return packets;
}

void AddFrame(Script* script, int frame, uint16_t* sequence, Ms delay = 40ms,
              uint32_t ssrc = kSsrc) {
    bool first = true;
    for (Bytes& packet : Frame(frame, sequence, ssrc)) {
        script->events.push_back(MediaEvent::Rtp(std::move(packet), first ? delay : 0ms));
        first = false;
    }
}

// The peak of this process's resident memory, from the kernel.
long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// What comes after the one frame: an endless stream of something that is no media moving on.
using Filler = std::function<std::optional<MediaEvent>(uint64_t index)>;

struct StallRow {
    const char* name;
    int32_t transport;
    Filler filler;
    const char* said;  // in the log: which kind of stall it was
};

// The stall is seen from the last packet that moved the media on, whatever else still comes:
// the run ends (retries=0) within the read timeout and a second, never at the connect timeout
// and never only when the server closes. The connect timeout is long, so that a stall check
// armed with it would show.
TEST(RtspFaultTest, AStallIsSeenWhateverElseComesAndEndsTheRunInTime) {
    RtpHeader other;
    other.ssrc = kSsrc;
    other.sequence = 9000;
    const Bytes otherChannel = InterleavedFrame(7, RtpPacket(other, {0x41, 0x9a, 0x01}));
    uint16_t sequence = 5000;
    const std::vector<Bytes> trickled = Frame(1, &sequence);
    Bytes slow;  // the next frame, a byte at a time
    for (const Bytes& packet : trickled) {
        const Bytes framed = InterleavedFrame(0, packet);
        slow.insert(slow.end(), framed.begin(), framed.end());
    }
    const Filler reports = [](uint64_t i) {
        return MediaEvent::Rtcp(RtcpSenderReport(kSsrc, (3900000000ull + i) << 32,
                                                 static_cast<uint32_t>(i * 9000), 1, 100),
                                100ms);
    };
    const StallRow rows[] = {
        {"nothing at all after the frame", SLUICE_TRANS_TCP, nullptr, "no media from"},
        {"only RTCP sender reports", SLUICE_TRANS_TCP, reports, "no media from"},
        {"only RTCP sender reports, over UDP", SLUICE_TRANS_UDP, reports, "no media from"},
        {"a text byte now and then", SLUICE_TRANS_TCP,
         [](uint64_t i) -> std::optional<MediaEvent> {
             return i < 60000 ? std::optional<MediaEvent>(MediaEvent::Raw({'x'}, 200ms))
                              : std::nullopt;
         },
         "no media from"},
        {"empty interleaved frames", SLUICE_TRANS_TCP,
         [](uint64_t) {
             return MediaEvent::Raw({'$', 0, 0, 0}, 50ms);
         },
         "no media from"},
        {"frames of a channel not set up", SLUICE_TRANS_TCP,
         [otherChannel](uint64_t) { return MediaEvent::Raw(otherChannel, 50ms); }, "no media from"},
        {"media a byte at a time", SLUICE_TRANS_TCP,
         [slow](uint64_t i) -> std::optional<MediaEvent> {
             if (i >= slow.size()) {
                 return std::nullopt;
             }
             return MediaEvent::Raw({slow[i]}, 100ms);
         },
         "no media from"},
        {"fragments of a unit that never ends", SLUICE_TRANS_TCP,
         [](uint64_t i) {
             RtpHeader header;
             header.ssrc = kSsrc;
             header.sequence = static_cast<uint16_t>(20000 + i);
             header.timestamp = 3600 * 5;
             Bytes payload(1000, 0x55);
             payload[0] = 0x7c;                  // FU-A, NRI 3
             payload[1] = i == 0 ? 0x85 : 0x05;  // a start, then middles: no end
             return MediaEvent::Rtp(RtpPacket(header, payload), 20ms);
         },
         "made no frame"},
    };
    for (const StallRow& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Packetize(KeyFrameNals(), 100);
        script.generator = row.filler;
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        Clock::time_point firstFrame{};
        client.onFrame = [&](const Got&) {
            if (firstFrame == Clock::time_point{}) {
                firstFrame = Clock::now();
            }
        };
        ASSERT_EQ(client.Start("read_timeout=1000;connect_timeout=30000;retries=0"), SLUICE_OK);
        ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_ERROR, 20s));
        const auto took = std::chrono::duration_cast<Ms>(Clock::now() - firstFrame).count();
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_TIMEOUT);
        ASSERT_EQ(client.Video().size(), 1u);
        // The read timeout and a second, with room for a busy machine: far from the 30 s.
        EXPECT_LT(took, 1000 + 1000 + 1500) << took << " ms after the frame";
        std::printf("%s: ended %lld ms after the frame\n", row.name, static_cast<long long>(took));
        EXPECT_TRUE(client.WaitStopped(5s));
    }
    // Through FFmpeg the same: its reads are bounded, and the relay in front of it counts only
    // media that moves on. FFmpeg holds a frame until the next begins, so the run may end in the
    // probe, with none: the bound is from the start, and far from the 30 s.
    for (const StallRow& row : {rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]}) {
        SCOPED_TRACE(std::string("through FFmpeg: ") + row.name);
        Script script;
        script.packets = Packetize(KeyFrameNals(), 100);
        script.generator = row.filler;
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(client.Start("low_latency=0;read_timeout=1000;connect_timeout=30000;retries=0"),
                  SLUICE_OK);
        ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_ERROR, 20s));
        const auto took = std::chrono::duration_cast<Ms>(Clock::now() - start).count();
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_TIMEOUT);
        // The probe's second, the read timeout, a second, and room for a busy machine.
        EXPECT_LT(took, 1000 + 1000 + 1000 + 2500) << took << " ms from the start";
        std::printf("through FFmpeg, %s: ended %lld ms from the start\n", row.name,
                    static_cast<long long>(took));
        EXPECT_TRUE(client.WaitStopped(5s));
    }
    // The reason, in the log: which stall it was.
    for (const StallRow& row : {rows[1], rows[7]}) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Packetize(KeyFrameNals(), 100);
        script.generator = row.filler;
        ScriptedRtspServer server(script);
        // The plugin's reason is in its record.
        const CatResult cat = RunCat({"-v", "--null", "--trans", "tcp", "--option",
                                      "read_timeout=1000", "--option", "retries=0"},
                                     server.Url());
        EXPECT_EQ(cat.Field("ended"), "stream-error");
        EXPECT_NE(cat.process.err.find(row.said), std::string::npos) << cat.process.err;
        EXPECT_NE(cat.process.err.find("for 1000 ms"), std::string::npos) << cat.process.err;
    }
}

// A hostile stream of fragments that never end, as fast as the connection takes them: the unit
// is dropped at its cap, again and again, and the process stays small.
TEST(RtspFaultTest, AUnitThatNeverEndsKeepsTheProcessSmall) {
    const struct {
        const char* name;
        bool fragments;  // FU-A without an end bit; else single NAL units of one timestamp
        const char* options;
    } rows[] = {
        {"FU-A without its end", true, ""},
        {"single units of one time, no marker", false, ""},
        // The relay in front of FFmpeg caps the unit: FFmpeg's parser never sees it grow.
        {"FU-A without its end, through FFmpeg", true, "low_latency=0;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const long before = PeakKilobytes();
        Script script;
        script.packets = Packetize(KeyFrameNals(), 100);
        const bool fragments = row.fragments;
        script.generator = [fragments](uint64_t i) -> std::optional<MediaEvent> {
            // About 400 MB in all: many times the cap, and more than the test may grow by.
            if (i > 300000) {
                return std::nullopt;
            }
            RtpHeader header;
            header.ssrc = kSsrc;
            header.sequence = static_cast<uint16_t>(1000 + i);
            header.timestamp = 3600 * 10;
            Bytes payload(1400, 0x5a);
            if (fragments) {
                payload[0] = 0x7c;
                payload[1] = i == 0 ? 0x81 : 0x01;
            } else {
                payload[0] = 0x41;  // a non-key slice, again and again
            }
            return MediaEvent::Rtp(RtpPacket(header, payload));
        };
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
        ASSERT_EQ(client.Start(std::string(row.options) + "read_timeout=3000;retries=0"),
                  SLUICE_OK);
        // Until the server has sent it all and the stall ends the run.
        ASSERT_TRUE(client.WaitStopped(120s));
        const long grown = PeakKilobytes() - before;
        // AddressSanitizer keeps freed blocks (the server's packets among them) in a quarantine
        // of 256 MB: the process's size says nothing there.
        if (!kAddressSanitizer) {
            EXPECT_LT(grown, 100 * 1024) << grown << " KiB";
        }
        std::printf("%s: grew by %ld KiB\n", row.name, grown);
        // The one frame before it (FFmpeg, which holds a frame until the next begins, may end
        // the run with it held).
        EXPECT_LE(client.Video().size(), 1u);
    }
}

struct ByeRow {
    const char* name;
    const char* options;  // "low_latency=0;": through FFmpeg
    int32_t transport;
    uint32_t byeSsrc;
    const char* range;  // the description's a=range, "" for none: a live source
    bool ends;          // the run ends with END_OF_STREAM at the BYE
    bool reconnects;    // the run reconnects at the BYE
};

std::string Description(const std::string& range) {
    std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n";
    if (!range.empty()) {
        sdp += "a=range:" + range + "\r\n";
    }
    return sdp +
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
}

// A BYE counts only for the media's own source: another source's changes nothing, also with
// retries left. The media's own BYE ends a source with a known end, and on a live source is a
// restart that the run rides out.
TEST(RtspFaultTest, AByeSaysSomethingOnlyForTheMediasOwnSource) {
    const ByeRow rows[] = {
        {"another source's BYE, TCP", "", SLUICE_TRANS_TCP, 0xdeadbeef, "", false, false},
        {"another source's BYE, UDP", "", SLUICE_TRANS_UDP, 0xdeadbeef, "", false, false},
        {"the media's BYE, live, TCP", "", SLUICE_TRANS_TCP, kSsrc, "", false, true},
        {"the media's BYE, live, UDP", "", SLUICE_TRANS_UDP, kSsrc, "", false, true},
        {"the media's BYE, a known end", "", SLUICE_TRANS_TCP, kSsrc, "npt=0-10", true, false},
        {"through FFmpeg, another source's BYE, TCP", "low_latency=0;", SLUICE_TRANS_TCP,
         0xdeadbeef, "", false, false},
        {"through FFmpeg, another source's BYE, UDP", "low_latency=0;", SLUICE_TRANS_UDP,
         0xdeadbeef, "", false, false},
        {"through FFmpeg, the media's BYE, live", "low_latency=0;", SLUICE_TRANS_TCP, kSsrc, "",
         false, true},
        {"through FFmpeg, the media's BYE, a known end", "low_latency=0;", SLUICE_TRANS_TCP, kSsrc,
         "npt=0-10", true, false},
    };
    for (const ByeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.sdp = Description(row.range);
        // Enough for FFmpeg's probe (a second of media) before and after the BYE.
        constexpr int kFrames = 60;
        uint16_t sequence = 1;
        for (int frame = 0; frame < kFrames; ++frame) {
            if (frame == kFrames / 2) {
                script.events.push_back(MediaEvent::Rtcp(RtcpBye({row.byeSsrc}), 40ms));
            }
            AddFrame(&script, frame, &sequence);
        }
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(row.transport), SLUICE_OK);
        ASSERT_EQ(
            client.Start(std::string(row.options) + "retries=5;retry_delay=50;read_timeout=60000"),
            SLUICE_OK);
        // Through FFmpeg the last frame waits for one after it that does not come.
        const size_t all = *row.options == 0 ? kFrames : kFrames - 1;
        const auto atLeast = [&client](size_t count) {
            return client.WaitUntil(
                [count](const std::vector<Got>& frames, const std::vector<Message>&) {
                    return frames.size() >= count;
                },
                20s);
        };
        if (row.ends) {
            ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_END_OF_STREAM, 20s))
                << client.Video().size() << " frames";
            // Up to the BYE, and the end flag's empty frame. FFmpeg takes the end only as its
            // read waits on after the BYE: what the server sent after it may come too.
            if (*row.options == 0) {
                EXPECT_LE(client.Video().size(), size_t{kFrames / 2 + 1});
            }
        } else if (row.reconnects) {
            ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_RECONNECTED, 20s));
            // The second session plays the script again: frames come after the BYE too.
            EXPECT_TRUE(atLeast(kFrames / 2 + 2));
        } else {
            EXPECT_TRUE(atLeast(all));
        }
        EXPECT_EQ(client.Stop(), SLUICE_OK);
        const std::vector<int32_t> codes = client.Codes();
        const bool reconnected =
            std::find(codes.begin(), codes.end(), SLUICE_MSG_RECONNECTING) != codes.end();
        EXPECT_EQ(reconnected, row.reconnects);
        EXPECT_EQ(std::find(codes.begin(), codes.end(), SLUICE_MSG_END_OF_STREAM) != codes.end(),
                  row.ends);
        if (!row.ends && !row.reconnects) {
            EXPECT_EQ(client.Video().size(), all);
        }
    }
}

// Timestamps that leap by 2^31 (a broken sender, a clock reset): the times handed on keep
// rising, without overflow, and each leap is flagged.
TEST(RtspFaultTest, TimestampsThatLeapBy2To31KeepRisingAndAreFlagged) {
    Script script;
    uint16_t sequence = 1;
    uint32_t timestamp = 0;
    const uint32_t steps[] = {3600,        3600, 0x80000000u, 3600, 0x80000000u,
                              0x7fffffffu, 3600, 0x80000001u, 3600};
    for (const uint32_t step : steps) {
        RtpHeader header;
        header.sequence = sequence;
        header.timestamp = timestamp;
        header.ssrc = kSsrc;
        for (Bytes& packet : Packetize(KeyFrameNals(), header)) {
            ++sequence;
            script.events.push_back(MediaEvent::Rtp(std::move(packet), 20ms));
        }
        timestamp += step;
    }
    ScriptedRtspServer server(script);
    AvClient client(server.Url());
    ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
    ASSERT_EQ(client.Start("read_timeout=1000;retries=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    const std::vector<Got> video = client.Video();
    ASSERT_EQ(video.size(), std::size(steps));
    for (size_t i = 1; i < video.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_GT(video[i].pts, video[i - 1].pts);
        // A leap is the step after a 2^31 one (or one of 2^31 - 1): rebased and flagged.
        const uint32_t step = steps[i - 1];
        const bool leapt = step >= 0x7fffffffu;
        EXPECT_EQ((video[i].flags & SLUICE_FRAME_DISCONTINUITY) != 0, leapt);
        if (!leapt) {
            EXPECT_EQ(video[i].pts - video[i - 1].pts, 40000);
        }
    }
}

// An answer whose head has no end within the limit is refused with that reason, not taken for
// a connection that closed.
TEST(RtspFaultTest, AnAnswerPastTheLimitIsRefusedWithTheReason) {
    Script script;
    script.describeHeadBytes = 100 * 1024;
    ScriptedRtspServer server(script);
    const CatResult cat =
        RunCat({"-v", "--null", "--option", "retries=0", "--trans", "tcp"}, server.Url());
    EXPECT_EQ(cat.Field("ended"), "stream-error") << cat.process.err;
    EXPECT_NE(cat.process.err.find("the head of its answer passes 64 KiB"), std::string::npos)
        << cat.process.err;
    EXPECT_EQ(cat.process.err.find("closed the connection"), std::string::npos) << cat.process.err;
}

// A server that dies, or stalls, in the middle of a frame: neither path hands on the frame it was
// sending, torn. Through FFmpeg, what its parser held is flushed when the read is cut short (the
// relay saw the server go, or the read timeout ended the read), and is dropped.
TEST(RtspFaultTest, AFrameCutShortByADropOrAStallIsNotHandedOn) {
    for (const bool drop : {true, false}) {
        for (const char* options : {"", "low_latency=0;"}) {
            SCOPED_TRACE(std::string(*options == 0 ? "own reader" : "through FFmpeg") +
                         (drop ? ", the connection dropped" : ", silence, then the read timeout"));
            Script script;
            uint16_t sequence = 1;
            for (int frame = 0; frame < 40; ++frame) {
                AddFrame(&script, frame, &sequence);
            }
            // The first half of the next frame's packets, its marker never sent.
            std::vector<Bytes> next = Frame(40, &sequence);
            ASSERT_GE(next.size(), 4u);
            for (size_t i = 0; i < next.size() / 2; ++i) {
                script.events.push_back(MediaEvent::Rtp(next[i], i == 0 ? 40ms : 0ms));
            }
            script.dropAfterMedia = drop;
            ScriptedRtspServer server(script);
            AvClient client(server.Url());
            ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
            ASSERT_EQ(client.Start(std::string(options) + "retries=0;read_timeout=1500"),
                      SLUICE_OK);
            ASSERT_TRUE(client.WaitStopped(30s));
            const std::vector<Got> video = client.Video();
            EXPECT_GE(video.size(), 30u);
            for (const Got& got : video) {
                EXPECT_EQ(SplitNals(got.data), KeyFrameNals()) << "frame at " << got.pts;
            }
        }
    }
}

}  // namespace
}  // namespace sluice::avtest
