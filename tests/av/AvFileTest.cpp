// The av plugin on files, through libsluice.so: what frames carry, looping, ForceIFrame by
// seeking, end of stream, damaged files and the operations the plugin does not offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "AvClient.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

std::string FileUrl(const std::string& name) {
    return "file:" + MediaPath(name);
}

// The NAL type of the first NAL unit of an Annex-B payload with a four-byte start code.
int FirstNalType(const Got& frame, bool hevc) {
    if (frame.data.size() < 5) {
        return -1;
    }
    return hevc ? (frame.data[4] >> 1) & 0x3f : frame.data[4] & 0x1f;
}

struct ClipRow {
    const char* file;
    uint32_t codec;
    int parameterSetType;  // the first NAL of a key frame: H.264 SPS, H.265 VPS
    bool hasAudio;
};

void PrintTo(const ClipRow& row, std::ostream* out) {
    *out << row.file;
}

class FileClipTest : public ::testing::TestWithParam<ClipRow> {};

TEST_P(FileClipTest, DeliversEveryFrameAsTheClipHasIt) {
    const ClipRow& row = GetParam();
    AvClient client(FileUrl(row.file));
    ASSERT_NE(client.stream(), nullptr);
    ASSERT_EQ(client.Start("rate=max"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(20s));

    const std::vector<Got> video = client.Video();
    ASSERT_EQ(video.size(), 50u);
    for (size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].codec, row.codec);
        EXPECT_EQ(video[i].key(), i % 10 == 0);
        EXPECT_EQ(video[i].width, 320u);
        EXPECT_EQ(video[i].height, 240u);
        ASSERT_GE(video[i].data.size(), 5u);
        EXPECT_EQ(std::vector<uint8_t>(video[i].data.begin(), video[i].data.begin() + 4),
                  (std::vector<uint8_t>{0, 0, 0, 1}));
        if (video[i].key()) {
            EXPECT_EQ(FirstNalType(video[i], row.codec == SLUICE_CODEC_H265), row.parameterSetType);
        }
        if (i > 0) {
            EXPECT_EQ(video[i].pts - video[i - 1].pts, 40000);  // 25 fps
        }
    }

    const std::vector<Got> all = client.Frames();
    size_t audio = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].sequence, i);
        EXPECT_EQ((all[i].flags & SLUICE_FRAME_END_OF_STREAM) != 0, i + 1 == all.size());
        if (all[i].kind != SLUICE_MEDIA_AUDIO) {
            continue;
        }
        ++audio;
        EXPECT_EQ(all[i].codec, SLUICE_CODEC_AAC);
        ASSERT_GE(all[i].data.size(), 7u);
        EXPECT_EQ(all[i].data[0], 0xff);  // ADTS sync word
        EXPECT_EQ(all[i].data[1] & 0xf0, 0xf0);
    }
    EXPECT_EQ(audio > 80, row.hasAudio);  // 2 s of 48 kHz AAC: about 94 frames
    EXPECT_EQ(client.Codes(), (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM,
                                                    SLUICE_MSG_STOPPED}));
}

INSTANTIATE_TEST_SUITE_P(Clips, FileClipTest,
                         ::testing::Values(ClipRow{"h264.mp4", SLUICE_CODEC_H264, 7, true},
                                           ClipRow{"h265.mp4", SLUICE_CODEC_H265, 32, false}),
                         [](const ::testing::TestParamInfo<ClipRow>& row) {
                             return row.param.codec == SLUICE_CODEC_H264 ? "H264" : "H265";
                         });

TEST(FileTest, AudioOffDeliversOnlyVideo) {
    AvClient client(FileUrl("h264.mp4"));
    ASSERT_EQ(client.Start("rate=max;audio=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(20s));
    const std::vector<Got> all = client.Frames();
    EXPECT_EQ(all.size(), 50u);
    for (const Got& got : all) {
        EXPECT_EQ(got.kind, SLUICE_MEDIA_VIDEO);
    }
}

TEST(FileTest, LoopStartsAgainWithTimesStillRising) {
    AvClient client(FileUrl("h264.mp4"));
    ASSERT_EQ(client.Start("rate=max;loop=1;audio=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 130; }, 20s));
    EXPECT_EQ(client.Stop(), SLUICE_OK);
    const std::vector<Got> video = client.Video();
    for (size_t i = 1; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video[i].pts - video[i - 1].pts, 40000);
        EXPECT_EQ(video[i].key(), i % 50 % 10 == 0);
    }
    const std::vector<int32_t> codes = client.Codes();
    EXPECT_EQ(codes, (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_STOPPED}));
}

TEST(FileTest, ForceIFrameSeeksSoThatTheNextFrameIsAKeyFrame) {
    AvClient client(FileUrl("h264.mp4"));
    ASSERT_EQ(client.Start("audio=0"), SLUICE_OK);  // paced, so the request lands mid-clip
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 3; }, 10s));
    ASSERT_EQ(client.stream()->ForceIFrame(), SLUICE_OK);
    const size_t asked = client.Frames().size();
    ASSERT_TRUE(client.WaitStopped(20s));

    const std::vector<Got> video = client.Video();
    // The frame being delivered and the one read ahead may still come; then the key frame.
    size_t jump = asked;
    while (jump < video.size() && (video[jump].flags & SLUICE_FRAME_DISCONTINUITY) == 0) {
        ++jump;
    }
    ASSERT_LT(jump, video.size());
    EXPECT_LE(jump, asked + 2);
    EXPECT_TRUE(video[jump].key());
    EXPECT_GT(video[jump].pts, video[jump - 1].pts);  // forward, to the next key frame
    EXPECT_LT(video.size(), 50u);                     // the frames in between were skipped
}

TEST(FileTest, OperationsTheFilePluginLacksAnswerNotSupportedAndBadValuesAreRefused) {
    AvClient client(FileUrl("h264.mp4"));
    IStreamInterface* s = client.stream();
    EXPECT_EQ(s->ForceIFrame(), SLUICE_E_STATE);  // not started
    EXPECT_EQ(s->PTZControl(SLUICE_PTZ_UP, 10, 0, 0, 0), SLUICE_E_NOT_SUPPORTED);
    EXPECT_EQ(s->GetVideoEffect(), SLUICE_E_NOT_SUPPORTED);
    EXPECT_EQ(s->SetVideoEffect(50, 50, 50, 50), SLUICE_E_NOT_SUPPORTED);
    EXPECT_EQ(s->SetTransMethod(SLUICE_TRANS_TCP), SLUICE_OK);
    EXPECT_EQ(s->SetTransMethod(9), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(client.Start("loop=maybe"), SLUICE_E_INVALID_ARGUMENT);
    EXPECT_EQ(client.Start("colour=red"), SLUICE_E_INVALID_ARGUMENT);
    ASSERT_EQ(client.Start("loop=1"), SLUICE_OK);
    EXPECT_EQ(client.Start("loop=1"), SLUICE_E_STATE);
    EXPECT_EQ(client.Stop(), SLUICE_OK);
}

TEST(FileTest, ARestartedStreamCountsFromZeroAgain) {
    AvClient client(FileUrl("h264.mp4"));
    ASSERT_EQ(client.Start("audio=0"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 2; }, 10s));
    ASSERT_EQ(client.Stop(), SLUICE_OK);
    const size_t first = client.Frames().size();
    ASSERT_EQ(client.Start("audio=0;rate=max"), SLUICE_OK);
    ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_END_OF_STREAM, 20s));
    const std::vector<Got> frames = client.Frames();
    ASSERT_EQ(frames.size(), first + 50);
    EXPECT_EQ(frames[first].sequence, 0u);
    EXPECT_TRUE(frames[first].key());
}

struct BadFileRow {
    const char* file;
    intptr_t error;
};

TEST(FileTest, FilesThatCannotBeReadEndWithTheirError) {
    const BadFileRow rows[] = {
        {"corrupt.mp4", SLUICE_E_IO},
        {"missing.mp4", SLUICE_E_NOT_FOUND},
    };
    for (const BadFileRow& row : rows) {
        SCOPED_TRACE(row.file);
        AvClient client(FileUrl(row.file));
        ASSERT_EQ(client.Start("rate=max"), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(20s));
        EXPECT_EQ(client.Codes(), (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_REASON,
                                                        SLUICE_MSG_ERROR, SLUICE_MSG_STOPPED}));
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), row.error);
        EXPECT_TRUE(client.Frames().empty());
        // The words name the file and what was wrong with it.
        ASSERT_EQ(client.Reasons().size(), 1u);
        EXPECT_NE(client.Reasons()[0].find(row.file), std::string::npos) << client.Reasons()[0];
    }
}

TEST(FileTest, AFileDamagedMidwayIsReadToItsEndWithoutHarm) {
    AvClient client(FileUrl("damaged.mp4"));
    ASSERT_EQ(client.Start("rate=max"), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(20s));
    const std::vector<int32_t> codes = client.Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), SLUICE_MSG_STOPPED);
    EXPECT_TRUE(codes[codes.size() - 2] == SLUICE_MSG_END_OF_STREAM ||
                codes[codes.size() - 2] == SLUICE_MSG_ERROR);
}

// midgop.ts starts with five frames that are no key frames; its first key frame is its sixth.
TEST(FileTest, ARunStartsAtAKeyFrameUnlessTheClientAsksForEverything) {
    const struct {
        const char* options;
        size_t frames;
        bool firstIsKey;
    } rows[] = {
        {"rate=max", 40, true},
        {"rate=max;from_key=0", 45, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        AvClient client(FileUrl("midgop.ts"));
        ASSERT_EQ(client.Start(row.options), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(20s));
        const std::vector<Got> video = client.Video();
        ASSERT_EQ(video.size(), row.frames);
        EXPECT_EQ(video.front().key(), row.firstIsKey);
        EXPECT_EQ(video.front().sequence, 0u);
    }
}

// two-video.mkv: H.264 at 320x240, H.264 at 160x120, AAC.
TEST(FileTest, VideoAndAudioPickTheStreamsAndEachFrameSaysWhichItIsFrom) {
    const struct {
        const char* options;
        size_t firstStream;   // video frames of the 320x240 stream
        size_t secondStream;  // and of the 160x120 one
        bool audio;
    } rows[] = {
        {"rate=max", 50, 0, true},  // the first of each kind by default
        {"rate=max;video=2", 0, 50, true},
        {"rate=max;video=all;audio=0", 50, 50, false},
        {"rate=max;video=0", 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        AvClient client(FileUrl("two-video.mkv"));
        ASSERT_EQ(client.Start(row.options), SLUICE_OK);
        ASSERT_TRUE(client.WaitStopped(20s));
        size_t first = 0, second = 0, audio = 0;
        for (const Got& got : client.Frames()) {
            if (got.kind == SLUICE_MEDIA_AUDIO) {
                ++audio;
                EXPECT_EQ(got.stream, 1u);
            } else if (!got.data.empty()) {
                ASSERT_TRUE(got.stream == 1 || got.stream == 2) << got.stream;
                EXPECT_EQ(got.width, got.stream == 1 ? 320u : 160u);
                ++(got.stream == 1 ? first : second);
            }
        }
        EXPECT_EQ(first, row.firstStream);
        EXPECT_EQ(second, row.secondStream);
        EXPECT_EQ(audio > 0, row.audio);
        EXPECT_EQ(client.Codes(),
                  (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM,
                                        SLUICE_MSG_STOPPED}));
    }
}

// ac3.mkv: H.264 and AC-3, for which the plugin has no code.
TEST(FileTest, AStreamThatCannotBeDeliveredIsNamedOnceNotDroppedInSilence) {
    const struct {
        const char* options;
        std::vector<int32_t> codes;
        size_t video;
    } rows[] = {
        {"rate=max",
         {SLUICE_MSG_STARTED, SLUICE_MSG_STREAM_SKIPPED, SLUICE_MSG_END_OF_STREAM,
          SLUICE_MSG_STOPPED},
         50},
        {"rate=max;loop=1", {SLUICE_MSG_STARTED, SLUICE_MSG_STREAM_SKIPPED}, 120},
        // Not asked for: nothing to say.
        {"rate=max;audio=0",
         {SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM, SLUICE_MSG_STOPPED},
         50},
        // Nothing left to deliver.
        {"rate=max;video=0",
         {SLUICE_MSG_STARTED, SLUICE_MSG_STREAM_SKIPPED, SLUICE_MSG_REASON, SLUICE_MSG_ERROR,
          SLUICE_MSG_STOPPED},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        AvClient client(FileUrl("ac3.mkv"));
        ASSERT_EQ(client.Start(row.options), SLUICE_OK);
        if (row.video >= 100) {
            ASSERT_TRUE(client.WaitUntil([&](const std::vector<Got>& frames,
                                             const auto&) { return frames.size() >= row.video; },
                                         20s));
            ASSERT_EQ(client.Stop(), SLUICE_OK);
            std::vector<int32_t> codes = client.Codes();
            codes.pop_back();  // STOPPED, after the stop
            EXPECT_EQ(codes, row.codes);
            continue;
        }
        ASSERT_TRUE(client.WaitStopped(20s));
        EXPECT_EQ(client.Codes(), row.codes);
        EXPECT_EQ(client.Video().size(), row.video);
        if (row.video == 0) {
            EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_NOT_SUPPORTED);
        }
        if (row.codes[1] == SLUICE_MSG_STREAM_SKIPPED) {
            EXPECT_EQ(client.Detail(SLUICE_MSG_STREAM_SKIPPED), 1);  // the source's stream #1
        }
    }
}

// late-times.mkv's times are a few seconds short of INT64_MAX microseconds: pacing and each
// loop's offset go past the end of the range. Under UndefinedBehaviorSanitizer a signed overflow
// stops the test; without it, frames must still come, each either with a time that rises or
// with none at all.
TEST(FileTest, TimesNearTheEndOfTheRangeNeverOverflow) {
    AvClient client(FileUrl("late-times.mkv"));
    ASSERT_EQ(client.Start("loop=1"), SLUICE_OK);  // paced, as by default
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 8; }, 20s));
    EXPECT_EQ(client.stream()->ForceIFrame(), SLUICE_OK);
    ASSERT_EQ(client.Stop(), SLUICE_OK);
    AvClient fast(FileUrl("late-times.mkv"));
    ASSERT_EQ(fast.Start("loop=1;rate=max"), SLUICE_OK);
    ASSERT_TRUE(fast.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 120; }, 20s));
    ASSERT_EQ(fast.Stop(), SLUICE_OK);
    // The paced run's ForceIFrame may seek back (this file's index is broken), so only the fast
    // run's times must rise; either run's known times stay in the file's range.
    for (AvClient* run : {&client, &fast}) {
        const std::vector<Got> video = run->Video();
        ASSERT_FALSE(video.empty());
        int64_t last = INT64_MIN;
        for (const Got& got : video) {
            if (got.pts == SLUICE_NO_PTS) {
                continue;
            }
            EXPECT_GT(got.pts, INT64_MAX - 10'000'000);
            if (run == &fast) {
                EXPECT_GT(got.pts, last);
            }
            last = got.pts;
        }
        EXPECT_EQ(run->Detail(SLUICE_MSG_ERROR), INTPTR_MIN);
    }
}

// A stream that ended on its own may be started again at once, as SluiceMedia.h promises: from
// the thread that saw the end, or from inside the end's own message.
TEST(FileTest, AStreamStartsAgainRightAfterItsEnd) {
    for (const bool fromCallback : {false, true}) {
        SCOPED_TRACE(fromCallback ? "from the end's callback" : "from the client's thread");
        AvClient client(FileUrl("h264.mp4"));
        const std::string options = "rate=max;audio=0";
        constexpr int kRuns = 20;
        std::atomic<int> ends{0};
        std::atomic<int> refused{0};
        if (fromCallback) {
            client.onMessage = [&](int32_t code, intptr_t) {
                if (code == SLUICE_MSG_END_OF_STREAM && ++ends < kRuns &&
                    client.Start(options) != SLUICE_OK) {
                    ++refused;
                }
            };
        }
        ASSERT_EQ(client.Start(options), SLUICE_OK);
        for (int run = 1; run <= kRuns; ++run) {
            ASSERT_TRUE(client.WaitUntil(
                [&](const auto&, const std::vector<Message>& messages) {
                    return std::count_if(messages.begin(), messages.end(), [](const Message& m) {
                               return m.code == SLUICE_MSG_END_OF_STREAM;
                           }) >= run;
                },
                20s));
            if (!fromCallback && run < kRuns) {
                EXPECT_EQ(client.Start(options), SLUICE_OK) << "run " << run;
            }
        }
        EXPECT_EQ(refused, 0);
        ASSERT_EQ(client.Stop(), SLUICE_OK);
        EXPECT_EQ(client.Video().size(), 50u * kRuns);
    }
}

}  // namespace
}  // namespace sluice::avtest
