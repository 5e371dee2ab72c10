// testsrc driven through its entry points: what its frames carry, and how its options, PTZ,
// video-effect and transport values come back.
#include <gtest/gtest.h>

#include <string>

#include "PluginEntries.h"
#include "sluice/TestsrcPayload.h"

namespace sluice::test {
namespace {

class TestsrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(p.t.Init, nullptr);
        p.t.Init();
        h = p.t.CreateInstance();
        ASSERT_NE(h, 0);
        rec.Attach(p.t, h);
    }
    void TearDown() override {
        p.t.DestroyInstance(h);
        p.t.Fini();
    }
    intptr_t Start(const char* options) {
        return p.t.StartStream(h, Text("testsrc:test"), Text(options), 0);
    }
    // Starts with `options`, waits for the run's end and stops.
    void RunToEnd(const char* options) {
        ASSERT_EQ(Start(options), SLUICE_OK);
        ASSERT_TRUE(rec.WaitForMessage(SLUICE_MSG_STOPPED));
        ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    }

    PluginEntries p{TESTSRC_PLUGIN};
    StreamHandle h = 0;
    Recorder rec;
};

TEST_F(TestsrcTest, CountedRunSendsCheckableFramesWithKeyFramesAndEndsWithEndOfStream) {
    RunToEnd("count=12;gop=5;fps=100;rate=max;size=100;width=32;height=24");
    ASSERT_EQ(rec.frames.size(), 12u);
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const SluiceFrame& f = rec.frames[i];
        EXPECT_EQ(f.size, sizeof(SluiceFrame));
        EXPECT_EQ(f.kind, uint32_t{SLUICE_MEDIA_VIDEO});
        EXPECT_EQ(f.codec, SLUICE_CODEC_TESTSRC);
        EXPECT_EQ(f.sequence, i);
        EXPECT_EQ(f.pts, static_cast<int64_t>(i) * 10000);
        EXPECT_EQ(f.width, 32u);
        EXPECT_EQ(f.height, 24u);
        EXPECT_EQ((f.flags & SLUICE_FRAME_KEY) != 0, i % 5 == 0);
        EXPECT_EQ((f.flags & SLUICE_FRAME_END_OF_STREAM) != 0, i == 11);
        TestsrcHeader header;
        ASSERT_EQ(rec.payloads[i].size(), 100u);
        EXPECT_EQ(TestsrcCheck(rec.payloads[i].data(), rec.payloads[i].size(), &header), 0u);
        EXPECT_EQ(header.sequence, i);
        EXPECT_EQ(header.flags, f.flags);
    }
    EXPECT_EQ(
        rec.MessageCodes(),
        (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM, SLUICE_MSG_STOPPED}));
}

TEST_F(TestsrcTest, PayloadCheckFindsADamagedByte) {
    RunToEnd("count=1;rate=max;size=80");
    std::vector<uint8_t> payload = rec.payloads.at(0);
    TestsrcHeader header;
    for (size_t at : {size_t{9}, size_t{33}, size_t{70}}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> damaged = payload;
        damaged[at] ^= 0x40;
        EXPECT_NE(TestsrcCheck(damaged.data(), damaged.size(), &header), 0u);
    }
    EXPECT_NE(TestsrcCheck(payload.data(), payload.size() - 1, &header), 0u);
}

TEST_F(TestsrcTest, ForceIFrameMakesTheNextFrameAKeyFrame) {
    rec.onFrame = [&](const SluiceFrame& f) {
        if (f.sequence == 3)
            p.t.ForceIFrame(h);
    };
    RunToEnd("count=8;gop=1000;rate=max");
    ASSERT_EQ(rec.frames.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((rec.frames[i].flags & SLUICE_FRAME_KEY) != 0, i == 0 || i == 4);
    }
}

TEST_F(TestsrcTest, KeepsPtzEffectAndTransportValuesAndReportsThemBack) {
    EXPECT_EQ(p.t.GetVideoEffect(h), SLUICE_VIDEO_EFFECT_PACK(50, 50, 50, 50));
    ASSERT_EQ(p.t.SetVideoEffect(h, 10, 20, 30, 100), SLUICE_OK);
    const intptr_t packed = p.t.GetVideoEffect(h);
    EXPECT_GT(packed, 0);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_BRIGHTNESS(packed), 10);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_CONTRAST(packed), 20);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_SATURATION(packed), 30);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_HUE(packed), 100);
    ASSERT_EQ(p.t.PTZControl(h, SLUICE_PTZ_ABSOLUTE, 7, -18000, 9000, 1000), SLUICE_OK);
    ASSERT_EQ(p.t.SetTransMethod(h, SLUICE_TRANS_HTTP), SLUICE_OK);

    RunToEnd("count=1;rate=max");
    TestsrcHeader header;
    ASSERT_EQ(TestsrcCheck(rec.payloads.at(0).data(), rec.payloads[0].size(), &header), 0u);
    EXPECT_EQ(std::vector<int32_t>(header.ptz, header.ptz + 5),
              (std::vector<int32_t>{SLUICE_PTZ_ABSOLUTE, 7, -18000, 9000, 1000}));
    EXPECT_EQ(std::vector<int>(header.effect, header.effect + 4),
              (std::vector<int>{10, 20, 30, 100}));
    EXPECT_EQ(header.transMethod, uint32_t{SLUICE_TRANS_HTTP});
}

TEST_F(TestsrcTest, BadOptionsAreRefusedAndLeaveTheStreamStopped) {
    const char* const bad[] = {"fps=0",    "fps=10001",  "gop=0", "size=63", "rate=slow",
                               "count=-1", "colour=red", "fps",   "width=0", "fps=1;fps=2"};
    for (const char* options : bad) {
        SCOPED_TRACE(options);
        EXPECT_EQ(Start(options), SLUICE_E_INVALID_ARGUMENT);
    }
    EXPECT_TRUE(rec.MessageCodes().empty());
    RunToEnd("count=2;rate=max");
    EXPECT_EQ(rec.frames.size(), 2u);
}

TEST_F(TestsrcTest, ErrorOptionReportsAnIoErrorAfterThatManyFrames) {
    RunToEnd("error=3;rate=max");
    EXPECT_EQ(rec.frames.size(), 3u);
    ASSERT_EQ(rec.messages.size(), 3u);
    EXPECT_EQ(rec.messages[1], std::make_pair(int32_t{SLUICE_MSG_ERROR}, intptr_t{SLUICE_E_IO}));
    EXPECT_EQ(rec.messages[2].first, SLUICE_MSG_STOPPED);
}

TEST_F(TestsrcTest, ARestartedStreamCountsFromZeroAgain) {
    ASSERT_EQ(Start("count=3;rate=max"), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForMessage(SLUICE_MSG_STOPPED));
    // A run that ended on its own may be started again without a stop in between.
    ASSERT_EQ(Start("count=2;rate=max"), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForFrames(5));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    std::lock_guard<std::mutex> guard(rec.lock);
    EXPECT_EQ(rec.frames[3].sequence, 0u);
    EXPECT_EQ(rec.frames[4].sequence, 1u);
}

}  // namespace
}  // namespace sluice::test
