// sluice-cat's writers driven directly with made-up frames, as a plugin would deliver them: which
// frames an elementary stream keeps, what the limits count, the times a recording gets, and the
// command line as getopt_long reads it.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AdtsHeader.h"
#include "CatOptions.h"
#include "DecodeTimes.h"
#include "ElementaryWriter.h"
#include "FrameSink.h"
#include "OutputFormat.h"
#include "RunLimits.h"
#include "TempFolder.h"
#include "Timeline.h"
#include "TrackStats.h"

namespace sluice::cat {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// H.264 NAL units behind four-byte start codes; the byte after the type tells frames apart.
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xf0};
Bytes Idr(uint8_t n) {
    return {0, 0, 0, 1, 0x65, n, 0x11};
}
Bytes Slice(uint8_t n) {
    return {0, 0, 0, 1, 0x41, n, 0x22};
}
// An ADTS frame: AAC LC, 48 kHz, stereo, 4 payload bytes.
const Bytes kAdts = {0xff, 0xf1, 0x4c, 0x80, 0x01, 0x7f, 0xfc, 0xde, 0xad, 0xbe, 0xef};

struct FrameParts {
    uint32_t kind;
    uint32_t codec;
    bool key;
    int64_t pts;
    Bytes data;
    uint32_t flags = 0;  // besides the key flag
};

FrameParts Video(bool key, int64_t pts, Bytes data, uint32_t flags = 0) {
    return {SLUICE_MEDIA_VIDEO, SLUICE_CODEC_H264, key, pts, std::move(data), flags};
}
FrameParts Audio(int64_t pts) {
    return {SLUICE_MEDIA_AUDIO, SLUICE_CODEC_AAC, true, pts, kAdts};
}

SluiceFrame FrameOf(const FrameParts& parts) {
    SluiceFrame frame{};
    frame.size = sizeof frame;
    frame.kind = parts.kind;
    frame.codec = parts.codec;
    frame.flags = (parts.key ? SLUICE_FRAME_KEY : 0u) | parts.flags;
    frame.pts = parts.pts;
    frame.data = parts.data.data();
    frame.length = parts.data.size();
    if (parts.kind == SLUICE_MEDIA_VIDEO) {
        frame.width = 320;
        frame.height = 240;
    }
    return frame;
}

// A sink of one format writing into a file of the test's own, with its counters and limits.
class SinkTest : public ::testing::Test {
protected:
    SinkTest() : m_folder("sluice-cat-sink") {}

    void Open(OutputFormat format, uint64_t frameLimit = 0, double seconds = 0) {
        m_limits = std::make_unique<RunLimits>(frameLimit, seconds);
        std::string error;
        ASSERT_EQ(m_output.Prepare(m_folder.PathOf("out"), "out", false, &error),
                  PayloadWriter::Prepared::kReady)
            << error;
        m_sink = MakeFrameSink(format, {&m_output, "out", &m_stats, m_limits.get()}, &error);
        ASSERT_NE(m_sink, nullptr) << error;
    }

    // Gives each frame to the sink until it says to stop; that outcome, or kGoOn.
    SinkOutcome Feed(const std::vector<FrameParts>& frames) {
        for (const FrameParts& parts : frames) {
            const SinkOutcome outcome = m_sink->Take(FrameOf(parts));
            if (outcome != SinkOutcome::kGoOn) {
                return outcome;
            }
        }
        return SinkOutcome::kGoOn;
    }

    Bytes Written() {
        m_output.Close();
        const std::string text = m_folder.Read("out");
        return Bytes(text.begin(), text.end());
    }

    const TrackCount* Track(uint32_t kind) {
        m_tracks = m_stats.Snapshot();
        for (const TrackCount& track : m_tracks) {
            if (track.id.kind == kind) {
                return &track;
            }
        }
        return nullptr;
    }

    sluice::test::TempFolder m_folder;
    PayloadWriter m_output;
    TrackStats m_stats;
    std::unique_ptr<RunLimits> m_limits;
    std::unique_ptr<FrameSink> m_sink;
    std::vector<TrackCount> m_tracks;
};

// Joined mid-GOP, with audio between: the file starts at the key frame and holds video alone,
// and every frame that stayed out is counted as left out of its track.
TEST_F(SinkTest, AnH264FileStartsAtTheFirstKeyFrameAndHoldsNoAudio) {
    Open(OutputFormat::kH264);
    const Bytes key = Cat({kSps, kPps, Idr(1)});
    EXPECT_EQ(Feed({Video(false, 0, Slice(1)), Audio(10000), Video(false, 40000, Slice(2)),
                    Video(true, 80000, key), Audio(90000), Video(false, 120000, Slice(3))}),
              SinkOutcome::kGoOn);
    EXPECT_EQ(Written(), Cat({key, Slice(3)}));
    ASSERT_NE(Track(SLUICE_MEDIA_VIDEO), nullptr);
    EXPECT_EQ(Track(SLUICE_MEDIA_VIDEO)->frames, 2u);
    EXPECT_EQ(Track(SLUICE_MEDIA_VIDEO)->keyFrames, 1u);
    EXPECT_EQ(Track(SLUICE_MEDIA_VIDEO)->skipped, 2u);
    ASSERT_NE(Track(SLUICE_MEDIA_AUDIO), nullptr);
    EXPECT_EQ(Track(SLUICE_MEDIA_AUDIO)->frames, 0u);
    EXPECT_EQ(Track(SLUICE_MEDIA_AUDIO)->skipped, 2u);
}

// A camera that sends its parameter sets only out of band, or once: each key frame in the file
// still has them in front, behind its access unit delimiter.
TEST_F(SinkTest, AKeyFrameWithoutParameterSetsGetsTheLastOnes) {
    Open(OutputFormat::kH264);
    EXPECT_EQ(Feed({Video(true, 0, Cat({kSps, kPps, Idr(1)})), Video(false, 40000, Slice(2)),
                    Video(true, 80000, Cat({kAud, Idr(3)}))}),
              SinkOutcome::kGoOn);
    EXPECT_EQ(Written(), Cat({kSps, kPps, Idr(1), Slice(2), kAud, kSps, kPps, Idr(3)}));
}

// After a reconnect the frames up to the next key frame refer to pictures the file never got.
TEST_F(SinkTest, AfterADiscontinuityVideoWaitsForTheNextKeyFrame) {
    Open(OutputFormat::kH264);
    const Bytes key1 = Cat({kSps, kPps, Idr(1)});
    const Bytes key2 = Cat({kSps, kPps, Idr(2)});
    EXPECT_EQ(Feed({Video(true, 0, key1), Video(false, 40000, Slice(1)),
                    Video(false, 5000000, Slice(2), SLUICE_FRAME_DISCONTINUITY),
                    Video(false, 5040000, Slice(3)), Video(true, 5080000, key2)}),
              SinkOutcome::kGoOn);
    EXPECT_EQ(Written(), Cat({key1, Slice(1), key2}));
}

// A source that breaks off can hand over an access unit without a picture (its delimiter alone,
// or its parameter sets): a decoder finds no frame in it, so the file does not get it. (The
// containers leave it out the same way; the recordings of tests/av check those files.)
TEST_F(SinkTest, AnAccessUnitWithoutAPictureIsLeftOut) {
    Open(OutputFormat::kH264);
    const Bytes key = Cat({kSps, kPps, Idr(1)});
    EXPECT_EQ(Feed({Video(true, 0, key), Video(false, 40000, kAud),
                    Video(false, 80000, Cat({kAud, kSps, kPps})), Video(false, 120000, Slice(2))}),
              SinkOutcome::kGoOn);
    EXPECT_EQ(Written(), Cat({key, Slice(2)}));
    ASSERT_NE(Track(SLUICE_MEDIA_VIDEO), nullptr);
    EXPECT_EQ(Track(SLUICE_MEDIA_VIDEO)->frames, 2u);
    EXPECT_EQ(Track(SLUICE_MEDIA_VIDEO)->skipped, 2u);
}

// --frames 3 on a stream with audio between: three video frames, and the run ends on the third
// without waiting for another frame.
TEST_F(SinkTest, TheFrameLimitCountsTheFramesOfTheWrittenTrackAlone) {
    Open(OutputFormat::kH264, 3);
    const Bytes key = Cat({kSps, kPps, Idr(1)});
    EXPECT_EQ(Feed({Video(true, 0, key), Audio(0), Audio(21333), Video(false, 40000, Slice(1)),
                    Audio(42666), Video(false, 80000, Slice(2))}),
              SinkOutcome::kFrameLimit);
    EXPECT_EQ(Written(), Cat({key, Slice(1), Slice(2)}));
}

// --duration is media time: 2 s of 25 fps are 50 frames, whatever the delivery's pace.
TEST_F(SinkTest, TheDurationIsMediaTimeFromTheFirstFrameWritten) {
    Open(OutputFormat::kRaw, 0, 2.0);
    std::vector<FrameParts> frames;
    for (int i = 0; i < 60; ++i) {
        frames.push_back(Video(i % 10 == 0, 1000000 + i * 40000, Slice(static_cast<uint8_t>(i))));
    }
    EXPECT_EQ(Feed(frames), SinkOutcome::kDurationLimit);
    EXPECT_EQ(m_stats.Totals().frames, 50u);
}

struct RefusalRow {
    const char* name;
    OutputFormat format;
    std::vector<FrameParts> frames;
    const char* says;  // what the message names
};

void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

class RefusalTest : public SinkTest, public ::testing::WithParamInterface<RefusalRow> {};

// A format the source does not fit is refused with what the source has, before a byte is
// written; an elementary stream's patience with other tracks is bounded.
TEST_P(RefusalTest, IsRefusedNamingWhatTheSourceHas) {
    const RefusalRow& row = GetParam();
    Open(row.format);
    SinkOutcome outcome = Feed(row.frames);
    if (outcome == SinkOutcome::kGoOn) {
        outcome = m_sink->Finish();
    }
    EXPECT_EQ(outcome, SinkOutcome::kRefused);
    EXPECT_NE(m_sink->Error().find(row.says), std::string::npos) << m_sink->Error();
    EXPECT_TRUE(Written().empty());
}

std::vector<FrameParts> AudioOnly(size_t count) {
    std::vector<FrameParts> frames;
    for (size_t i = 0; i < count; ++i) {
        frames.push_back(Audio(static_cast<int64_t>(i) * 21333));
    }
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusalTest,
    ::testing::Values(
        RefusalRow{"H265IntoH264",
                   OutputFormat::kH264,
                   {Audio(0), {SLUICE_MEDIA_VIDEO, SLUICE_CODEC_H265, true, 0, Idr(1)}},
                   "the source has AAC audio, H265 video"},
        RefusalRow{"TestsrcIntoH264",
                   OutputFormat::kH264,
                   {{SLUICE_MEDIA_VIDEO, SLUICE_CODEC_TESTSRC, true, 0, Idr(1)}},
                   "testsrc frames are written raw"},
        RefusalRow{"AudioOnlyIntoH264", OutputFormat::kH264, AudioOnly(ElementaryWriter::kPatience),
                   "takes H264 video alone"},
        RefusalRow{"AShortAudioOnlyRunIntoH264", OutputFormat::kH264, AudioOnly(3),
                   "the source has AAC audio"},
        RefusalRow{
            "VideoIntoAac", OutputFormat::kAac, {Video(true, 0, Idr(1))}, "takes AAC audio alone"}),
    [](const ::testing::TestParamInfo<RefusalRow>& row) { return std::string(row.param.name); });

// ---- The recording's times ----------------------------------------------------------------------

TEST(TimelineTest, StartsAtZeroAndGoesOnAfterTheEndOfTheLatestFrameAcrossARestart) {
    Timeline timeline;
    auto place = [&](uint32_t kind, int64_t pts, uint32_t flags = 0) {
        FrameParts parts{kind, kind == SLUICE_MEDIA_VIDEO ? SLUICE_CODEC_H264 : SLUICE_CODEC_AAC,
                         true, pts,
                         {},   flags};
        return timeline.Place(FrameOf(parts));
    };
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, 7000000), 0);
    EXPECT_EQ(place(SLUICE_MEDIA_AUDIO, 7010000), 10000);
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, 7040000), 40000);
    EXPECT_EQ(place(SLUICE_MEDIA_AUDIO, 7030000), 30000);
    EXPECT_EQ(place(SLUICE_MEDIA_AUDIO, 7050000), 50000);
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, 7080000), 80000);
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, SLUICE_NO_PTS), SLUICE_NO_PTS);
    // The source starts over at 0: video ended at 80 ms + 40, audio at 50 + 20.
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, 0, SLUICE_FRAME_DISCONTINUITY), 120000);
    EXPECT_EQ(place(SLUICE_MEDIA_AUDIO, 5000), 125000);
    EXPECT_EQ(place(SLUICE_MEDIA_VIDEO, 40000), 160000);
}

// A source whose clock steps back without saying so: the times after the step go on from the
// end of what came before, as after a discontinuity; B-frames' ups and downs are no step.
TEST(TimelineTest, ATimeFurtherBackThanReorderingOpensANewStretch) {
    struct Row {
        const char* name;
        std::vector<int64_t> pts;       // video at 25 fps, in decode order
        std::vector<int64_t> expected;  // the recording's times
        std::vector<bool> opened;       // whether each frame opened a stretch
    };
    const int64_t wrap = (INT64_C(1) << 31) * 1000000 / 90000;  // half an RTP clock, in us
    const Row rows[] = {
        {"a clock reset to 0",
         {10000000, 10040000, 10080000, 0, 40000},
         {0, 40000, 80000, 120000, 160000},
         {false, false, false, true, false}},
        {"a step back of two seconds",
         {5000000, 5040000, 5080000, 3120000, 3160000},
         {0, 40000, 80000, 120000, 160000},
         {false, false, false, true, false}},
        {"an RTP clock's wrap, rebased",
         {wrap, wrap + 40000, 0, 40000},
         {0, 40000, 80000, 120000},
         {false, false, true, false}},
        {"a pyramid of B-frames",
         {0, 320000, 160000, 80000, 40000, 120000, 240000, 200000, 280000},
         {0, 320000, 160000, 80000, 40000, 120000, 240000, 200000, 280000},
         {false, false, false, false, false, false, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Timeline timeline;
        for (size_t i = 0; i < row.pts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(timeline.Place(FrameOf(Video(i == 0, row.pts[i], {}))), row.expected[i]);
            EXPECT_EQ(timeline.OpenedStretch(), row.opened[i]);
        }
    }
}

struct ReorderRow {
    const char* name;
    std::vector<int64_t> pts;  // in decode order
    int depth;
};

TEST(DecodeTimesTest, DecodeTimesRiseAndNeverPassThePresentationTime) {
    const ReorderRow rows[] = {
        {"no B-frames", {0, 40, 80, 120, 160}, 0},
        {"I P B B", {0, 120, 40, 80, 240, 160, 200}, 1},
        {"a pyramid", {0, 320, 160, 80, 40, 120, 240, 200, 280}, 3},
    };
    for (const ReorderRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeTimes::ReorderDepth(row.pts), row.depth);
        DecodeTimes times(row.depth, 40);
        int64_t before = INT64_MIN;
        for (const int64_t pts : row.pts) {
            const int64_t dts = times.Next(pts);
            EXPECT_GT(dts, before);
            EXPECT_LE(dts, pts);
            before = dts;
        }
    }
}

TEST(AdtsHeaderTest, GivesTheTrackAndTheAudioSpecificConfig) {
    AdtsHeader header;
    ASSERT_TRUE(ParseAdts(kAdts.data(), kAdts.size(), &header));
    EXPECT_EQ(header.headerSize, 7u);
    EXPECT_EQ(header.sampleRate, 48000);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.samples, 1024);
    // AAC LC (2), 48 kHz (index 3), two channels: 00010 0011 0010 000.
    EXPECT_EQ(header.AudioSpecificConfig(), (std::array<uint8_t, 2>{0x11, 0x90}));
    EXPECT_FALSE(ParseAdts(kAdts.data(), kAdts.size() - 1, &header)) << "longer than given";
    EXPECT_FALSE(ParseAdts(Idr(1).data(), 7, &header)) << "no sync word";
}

// ---- Formats and the command line --------------------------------------------------------------

TEST(OutputFormatTest, TheExtensionChoosesInAnyCaseAsFfmpegDoesAndAnUnknownOneNone) {
    const std::pair<const char*, std::optional<OutputFormat>> rows[] = {
        {"cam.h264", OutputFormat::kH264},
        {"cam.264", OutputFormat::kH264},
        {"CAM.H265", OutputFormat::kH265},
        {"cam.hevc", OutputFormat::kH265},
        {"cam.aac", OutputFormat::kAac},
        {"cam.mjpeg", OutputFormat::kMjpeg},
        {"rec/cam.ts", OutputFormat::kMpegTs},
        {"cam.mkv", OutputFormat::kMatroska},
        {"cam.mp4", OutputFormat::kMp4},
        {"clip.MP4", OutputFormat::kMp4},
        {"cam.Mkv", OutputFormat::kMatroska},
        {"cam.bin", OutputFormat::kRaw},
        {"-", OutputFormat::kRaw},
        {"cam", std::nullopt},
        {"rec.d/cam", std::nullopt},
        {"cam.mov", std::nullopt},
        {"cam.xyz", std::nullopt},
        {"cam.", std::nullopt},
    };
    for (const auto& [path, format] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FormatForPath(path), format);
    }
    EXPECT_EQ(FormatNamed("mpegts"), OutputFormat::kMpegTs);
    EXPECT_EQ(FormatNamed("MKV"), OutputFormat::kMatroska);
    EXPECT_EQ(FormatNamed("webm"), std::nullopt);
}

struct ArgsRow {
    std::vector<std::string> args;  // after the program name
    const char* error;              // empty: parses
};

ParseOutcome Parse(std::vector<std::string> args, CatOptions* options, std::string* error) {
    args.insert(args.begin(), "sluice-cat");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return ParseCatOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

// The forms getopt_long users expect, and the ones it must refuse with a word on what is wrong.
TEST(CatOptionsTest, ShortOptionsCombineLongOnesTakeEqualsAndEmptyValuesAreRefused) {
    CatOptions options;
    std::string error;
    ASSERT_EQ(Parse({"-qo", "out.ts", "--frames=5", "--option=fps=5", "--option", "count=9",
                     "-fmkv", "testsrc:x"},
                    &options, &error),
              ParseOutcome::kRun)
        << error;
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.output, "out.ts");
    EXPECT_EQ(options.frameLimit, 5u);
    EXPECT_EQ(options.startOptions, "fps=5;count=9");
    EXPECT_EQ(ChosenFormat(options), OutputFormat::kMatroska);

    options = {};
    ASSERT_EQ(Parse({"testsrc:x", "-oout.h264"}, &options, &error), ParseOutcome::kRun) << error;
    EXPECT_EQ(ChosenFormat(options), OutputFormat::kH264) << "options after the URL count too";

    const ArgsRow rows[] = {
        {{"--config=", "testsrc:x"}, "--config needs FILE"},
        {{"-o", "", "testsrc:x"}, "--output needs FILE"},
        {{"testsrc:x", "-o"}, "-o needs FILE"},
        {{"--frames"}, "--frames needs N"},
        {{"--null=1", "testsrc:x"}, "--null takes no value"},
        {{"-qx", "testsrc:x"}, "unknown option -x"},
        {{"--bogus", "testsrc:x"}, "unknown option --bogus"},
        {{"--format", "webm", "testsrc:x"}, "expected one of h264, h265, aac, mjpeg, ts, mkv"},
        {{"--null", "--format", "ts", "testsrc:x"}, "--null writes nothing"},
        {{"--null", "a:b", "c:d"}, "more than one URL: c:d"},
        {{"--null", "--", "-o"}, ""},  // after "--", a URL however it looks
        {{"--null", "/srv/clips/cam.mp4"}, "write file:/srv/clips/cam.mp4"},
    };
    for (const ArgsRow& row : rows) {
        std::string line;
        for (const std::string& arg : row.args) {
            line += "'" + arg + "' ";
        }
        SCOPED_TRACE(line);
        options = {};
        error.clear();
        const ParseOutcome outcome = Parse(row.args, &options, &error);
        if (std::string(row.error).empty()) {
            EXPECT_EQ(outcome, ParseOutcome::kRun) << error;
            continue;
        }
        EXPECT_EQ(outcome, ParseOutcome::kError);
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace sluice::cat
