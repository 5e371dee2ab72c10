// The av plugin's own RTSP reader against a scripted server on loopback: one key frame sent as
// RTP after PLAY, then silence, so that what the client holds shows when a frame leaves; the
// login it answers; the hosts it takes media from. The GStreamer and VLC servers of the other
// av tests play through this reader too wherever a stream is one video track.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "AvClient.h"
#include "CatRun.h"
#include "H264Rtp.h"
#include "ScriptedRtspServer.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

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

// A lost packet costs what it carried and no more: a slice lost of two leaves a frame with the
// other, flagged as damaged, still a key frame; a lost piece of the only slice leaves no picture,
// and the frame is dropped, so the frame after it says that data was lost.
TEST(RtspReaderTest, ALostPacketCostsItsSliceAndTheFramesAfterItSaySo) {
    const std::vector<Bytes> nals = KeyFrameNals();
    ASSERT_GE(nals.size(), 3u);  // SPS, PPS, the slice
    // A second slice of the same picture: the decoder is not asked, only what arrives is.
    std::vector<Bytes> twoSlices = nals;
    twoSlices.push_back(nals.back());
    const struct {
        const char* name;
        std::vector<Bytes> frame;
        size_t lost;               // the index of the packet lost
        std::vector<Bytes> first;  // what the first frame holds, or none when it is dropped
    } rows[] = {
        {"a piece of the only slice", nals, 3, {}},
        {"one slice of two", twoSlices, Packetize(nals, 0).size(), nals},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Bytes> torn = Packetize(row.frame, 100);
        ASSERT_GT(torn.size(), row.lost);
        torn.erase(torn.begin() + static_cast<long>(row.lost));
        std::vector<Bytes> whole = Packetize(nals, static_cast<uint16_t>(100 + torn.size() + 1));
        for (Bytes& packet : whole) {
            packet[7] = 0x10;  // the next frame's time: 0x1010 ticks later
            packet[6] = 0x10;
        }
        Script script;
        script.packets = torn;
        script.packets.insert(script.packets.end(), whole.begin(), whole.end());
        ScriptedRtspServer server(script);
        AvClient client(server.Url());
        ASSERT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
        ASSERT_EQ(client.Start("read_timeout=1500;retries=0"), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(30s));
        const std::vector<Got> frames = client.Frames();
        ASSERT_EQ(frames.size(), row.first.empty() ? 1u : 2u);
        if (!row.first.empty()) {
            EXPECT_EQ(SplitNals(frames[0].data), row.first);
            EXPECT_TRUE(frames[0].key());  // a damaged key frame still starts the run
            EXPECT_EQ(frames[0].pts, 0);
            EXPECT_NE(frames[0].flags & SLUICE_FRAME_DISCONTINUITY, 0u);
        }
        const Got& next = frames.back();
        EXPECT_EQ(SplitNals(next.data), nals);
        EXPECT_EQ(next.pts, int64_t{0x1010} * 1000000 / 90000);  // from the first packet's time
        // What was lost is the client's to know, once: on the damaged frame, or where that was
        // dropped, on the frame after it (a decoder may miss a reference).
        EXPECT_EQ(next.flags & SLUICE_FRAME_DISCONTINUITY,
                  row.first.empty() ? SLUICE_FRAME_DISCONTINUITY : 0u);
    }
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
        {"right", "admin:s3cret@", "stream-error", "1", "no media from"},
        {"wrong", "admin:wr0ng@", "stream-error", "0", "it refused the login"},
        {"none", "", "stream-error", "0", "it asks for a login"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script;
        script.packets = Packetize(KeyFrameNals(), 1);
        script.password = "s3cret";
        ScriptedRtspServer server(script);
        // The plugin's reason is in its records: -v shows them, and no password in them.
        const CatResult cat = RunCat({"-v", "--null", "--option", "read_timeout=1000", "--option",
                                      "retries=0", "--trans", "tcp"},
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
