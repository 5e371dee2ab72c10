// testsrc driven through its entry points: what its frames carry, and how its options, PTZ,
// video-effect and transport values come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PluginEntries.h"
#include "sluice/SluiceDescribe.h"
#include "sluice/SluiceVersion.h"
#include "sluice/TestsrcPayload.h"

namespace sluice::test {
namespace {

// Runs a testsrc stream through the plugin's entry table and compares its frames, messages and
// refusal texts with exact values. gtest builds a new fixture for each test, so a test begins with
// its own instance and an empty recorder, attached before any start. A test passes an option
// string to StartStream, waits on the recorder while the plugin's thread fills it, and stops the
// stream before it indexes the recorded frames. Decoding the payload's own header shows whether
// values set through other entries reached the frames.
class TestsrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the library did not open, the table is still zeroed, and this check ends SetUp before
        // a call through a null pointer. gtest then skips the test body.
        ASSERT_NE(p.t.Init, nullptr);
        p.t.Init();
        h = p.t.CreateInstance();
        ASSERT_NE(h, 0);
        // The plugin gets the raw address of rec as its user value, so rec must stay in place
        // until the instance is destroyed.
        rec.Attach(p.t, h);
    }
    void TearDown() override {
        // Members are destroyed after TearDown, rec before p, so the plugin must be done with the
        // recorder here, while its library is still open.
        p.t.DestroyInstance(h);
        p.t.Fini();
    }
    // Hands back the plugin's result instead of asserting on it, so that tests can also expect a
    // refusal.
    intptr_t Start(const char* options) {
        return p.t.StartStream(h, Text("testsrc:test"), Text(options), 0);
    }
    // Starts with `options`, waits for the run's end and stops.
    void RunToEnd(const char* options) {
        ASSERT_EQ(Start(options), SLUICE_OK);
        // The recorder never drops messages, so a STOPPED from an earlier run would end this wait
        // at once. RunToEnd therefore suits only the first run of a test that reaches its end.
        ASSERT_TRUE(rec.WaitForMessage(SLUICE_MSG_STOPPED));
        // The run is already over here, and StopStream must still answer SLUICE_OK.
        ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    }

    // Declared first and so destroyed last: the library closes after the recorder is gone.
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
        // Timestamps follow fps even at rate=max: 1,000,000 / 100 = 10,000 per frame, so frame 11
        // has 110,000.
        EXPECT_EQ(f.pts, static_cast<int64_t>(i) * 10000);
        EXPECT_EQ(f.width, 32u);
        EXPECT_EQ(f.height, 24u);
        // With gop=5 the key frames are 0, 5 and 10.
        EXPECT_EQ((f.flags & SLUICE_FRAME_KEY) != 0, i % 5 == 0);
        EXPECT_EQ((f.flags & SLUICE_FRAME_END_OF_STREAM) != 0, i == 11);
        TestsrcHeader header;
        // The size option is the length of the whole payload, header included.
        ASSERT_EQ(rec.payloads[i].size(), 100u);
        EXPECT_EQ(TestsrcCheck(rec.payloads[i].data(), rec.payloads[i].size(), &header), 0u);
        EXPECT_EQ(header.sequence, i);
        EXPECT_EQ(header.flags, f.flags);
    }
    // Comparing the whole list also proves that no other message came and that the end of stream
    // is told before the stop.
    EXPECT_EQ(
        rec.MessageCodes(),
        (std::vector<int32_t>{SLUICE_MSG_STARTED, SLUICE_MSG_END_OF_STREAM, SLUICE_MSG_STOPPED}));
}

TEST_F(TestsrcTest, PayloadCheckFindsADamagedByte) {
    RunToEnd("count=1;rate=max;size=80");
    std::vector<uint8_t> payload = rec.payloads.at(0);
    TestsrcHeader header;
    // Each turn damages a fresh copy, so a single flipped bit, near the start, middle or end of
    // the 80 bytes, has to be enough.
    for (size_t at : {size_t{9}, size_t{33}, size_t{70}}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> damaged = payload;
        damaged[at] ^= 0x40;
        EXPECT_NE(TestsrcCheck(damaged.data(), damaged.size(), &header), 0u);
    }
    // The bytes are intact here but one is missing, so the check must also compare the length.
    EXPECT_NE(TestsrcCheck(payload.data(), payload.size() - 1, &header), 0u);
}

TEST_F(TestsrcTest, ForceIFrameMakesTheNextFrameAKeyFrame) {
    // Set before the start, because the plugin's thread reads it during the run. Frame 3 is
    // already made when its callback asks for a key frame, so the request can first show in frame
    // 4.
    rec.onFrame = [&](const SluiceFrame& f) {
        if (f.sequence == 3)
            p.t.ForceIFrame(h);
    };
    // A gop longer than the run leaves frame 0 as the only key frame that the gop itself brings.
    RunToEnd("count=8;gop=1000;rate=max");
    ASSERT_EQ(rec.frames.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((rec.frames[i].flags & SLUICE_FRAME_KEY) != 0, i == 0 || i == 4);
    }
}

TEST_F(TestsrcTest, KeepsPtzEffectAndTransportValuesAndReportsThemBack) {
    // Before any SetVideoEffect, all four values read as 50.
    EXPECT_EQ(p.t.GetVideoEffect(h), SLUICE_VIDEO_EFFECT_PACK(50, 50, 50, 50));
    ASSERT_EQ(p.t.SetVideoEffect(h, 10, 20, 30, 100), SLUICE_OK);
    const intptr_t packed = p.t.GetVideoEffect(h);
    EXPECT_GT(packed, 0);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_BRIGHTNESS(packed), 10);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_CONTRAST(packed), 20);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_SATURATION(packed), 30);
    EXPECT_EQ(SLUICE_VIDEO_EFFECT_HUE(packed), 100);
    // Set while no stream runs; the values must last until the start below. The negative pan-side
    // argument also shows that the sign survives.
    ASSERT_EQ(p.t.PTZControl(h, SLUICE_PTZ_ABSOLUTE, 7, -18000, 9000, 1000), SLUICE_OK);
    ASSERT_EQ(p.t.SetTransMethod(h, SLUICE_TRANS_HTTP), SLUICE_OK);

    RunToEnd("count=1;rate=max");
    TestsrcHeader header;
    ASSERT_EQ(TestsrcCheck(rec.payloads.at(0).data(), rec.payloads[0].size(), &header), 0u);
    // The header holds the command first, then its four arguments in call order.
    EXPECT_EQ(std::vector<int32_t>(header.ptz, header.ptz + 5),
              (std::vector<int32_t>{SLUICE_PTZ_ABSOLUTE, 7, -18000, 9000, 1000}));
    EXPECT_EQ(std::vector<int>(header.effect, header.effect + 4),
              (std::vector<int>{10, 20, 30, 100}));
    EXPECT_EQ(header.transMethod, uint32_t{SLUICE_TRANS_HTTP});
}

TEST_F(TestsrcTest, BadOptionsAreRefusedWithTheKeyAndWhatItTakesAndLeaveTheStreamStopped) {
    struct Row {
        const char* options;
        const char* why;  // the text of SLUICE_MSG_START_REFUSED
    };
    // Numeric rows sit just outside a range, such as size=63 below 64. The width=33 row gives no
    // height, yet its text names height=360, because the two are judged together after the default
    // is filled in.
    const Row rows[] = {
        {"fps=0", "fps=0: fps must be 1 to 10000"},
        {"fps=10001", "fps=10001: fps must be 1 to 10000"},
        {"gop=0", "gop=0: gop must be 1 to 1000000"},
        {"size=63", "size=63: size must be 64 to 16777216"},
        {"rate=slow", "rate=slow: rate must be real or max"},
        {"count=-1", "count=-1: count must be 0 to 4611686018427387904"},
        {"colour=red",
         "colour: unknown key; the keys are fps, rate, gop, count, size, width, height, "
         "error, codec"},
        {"codec=h265", "codec=h265: codec must be tsrc or h264"},
        {"codec=h264;width=33", "width=33;height=360: codec=h264 takes an even width and height"},
        {"codec=h264;size=100",
         "size=100: codec=h264 takes no size; a frame is what its picture needs"},
        {"fps", "option 1: no '=' between key and value"},
        {"width=0", "width=0: width must be 1 to 16384"},
        {"fps=1;fps=2", "fps: given twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        // Refusals pile up over the rows, so the count is compared with its value before this
        // start.
        const size_t before = rec.refusals.size();
        // A refused start needs no StopStream: the next row uses the same handle directly.
        EXPECT_EQ(Start(row.options), SLUICE_E_INVALID_ARGUMENT);
        // Sent before StartStream returned: no waiting needed.
        ASSERT_EQ(rec.refusals.size(), before + 1);
        EXPECT_EQ(rec.refusals.back(), row.why);
    }
    // One message per refused start, and no run: no STARTED, no STOPPED.
    EXPECT_EQ(rec.MessageCodes(), std::vector<int32_t>(std::size(rows), SLUICE_MSG_START_REFUSED));
    // The same instance must still run normally after all those refusals.
    RunToEnd("count=2;rate=max");
    EXPECT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.refusals.size(), std::size(rows)) << "a start that succeeds sends no refusal";
}

// What testsrc says of itself is what its StartStream does: every value the description allows
// starts a stream, the numbers just past a range are refused with the line that names the
// range, and a start without options runs with the defaults it lists.
TEST_F(TestsrcTest, ItsDescriptionIsWhatItsStartStreamTakes) {
    // The description entry is not part of the function table, so it is looked up by name.
    const auto describe = p.Extra<SluicePluginDescribeFn>(SLUICE_DESCRIBE_ENTRY);
    ASSERT_NE(describe, nullptr);
    const SluicePluginDescription* d = describe();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(describe(), d) << "one static record";
    EXPECT_EQ(d->size, sizeof *d);
    EXPECT_EQ(d->abiMajor, SLUICE_PLUGIN_ABI_MAJOR);
    EXPECT_EQ(d->abiMinor, SLUICE_PLUGIN_ABI_MINOR);
    EXPECT_STREQ(d->name, "testsrc");
    EXPECT_STREQ(d->version, SLUICE_VERSION_STRING);
    EXPECT_NE(std::string(d->summary), "");
    // The list itself must exist; it is empty because its first element is already the closing
    // null.
    ASSERT_NE(d->schemes, nullptr);
    EXPECT_EQ(d->schemes[0], nullptr) << "any name the config gives it";
    // The loop below reads the records as SluiceOptionDescription, so a different record size must
    // stop the test first.
    ASSERT_EQ(d->optionSize, sizeof(SluiceOptionDescription));

    std::map<std::string, std::string> defaults;
    for (uint32_t i = 0; i < d->optionCount; ++i) {
        const SluiceOptionDescription* o = SLUICE_OPTION_AT(d, i);
        const std::string key = o->key;
        SCOPED_TRACE(key);
        EXPECT_NE(std::string(o->help), "");
        ASSERT_NE(o->defaultValue, nullptr) << "every testsrc option has a default";
        defaults[key] = o->defaultValue;
        // For fps, with its range of 1 to 10000, the accepted values are the default, 1 and 10000,
        // and the refused ones 0 and 10001.
        std::vector<std::string> taken = {o->defaultValue};
        std::vector<std::pair<std::string, std::string>> refused;  // value, text
        if (o->type == SLUICE_OPTION_INT) {
            ASSERT_EQ(o->words, nullptr);
            const std::string range =
                key + " must be " + std::to_string(o->min) + " to " + std::to_string(o->max);
            taken.push_back(std::to_string(o->min));
            taken.push_back(std::to_string(o->max));
            // Both neighbours are computed in int64_t, so a described range must stop short of the
            // type's ends. The upper end of count, 4611686018427387904, leaves room.
            for (const int64_t past : {o->min - 1, o->max + 1}) {
                refused.emplace_back(std::to_string(past),
                                     key + "=" + std::to_string(past) + ": " + range);
            }
        } else {
            ASSERT_EQ(o->type, uint32_t{SLUICE_OPTION_ENUM});
            ASSERT_NE(o->words, nullptr);
            std::string words;
            for (const char* const* w = o->words; *w != nullptr; ++w) {
                taken.push_back(*w);
                // Builds the list as the refusal words it, such as "real or max" for rate.
                words += (words.empty() ? "" : " or ") + std::string(*w);
            }
            // This works as long as no option takes "none" as one of its words.
            refused.emplace_back("none", key + "=none: " + key + " must be " + words);
        }
        for (const std::string& value : taken) {
            // One option is given at a time and the rest stay at their defaults, so codec=h264
            // must also start with the default width and height.
            const std::string options = key + "=" + value;
            EXPECT_EQ(Start(options.c_str()), SLUICE_OK) << options;
            EXPECT_EQ(p.t.StopStream(h), SLUICE_OK);
        }
        for (const auto& [value, text] : refused) {
            const std::string options = key + "=" + value;
            EXPECT_EQ(Start(options.c_str()), SLUICE_E_INVALID_ARGUMENT) << options;
            ASSERT_FALSE(rec.refusals.empty());
            // Older refusals are still in the list, but the text names key and value, so a stale
            // one would not match.
            EXPECT_EQ(rec.refusals.back(), text);
        }
    }
    // The map merges equal keys, so this counts distinct ones: the nine that the unknown-key
    // refusal lists.
    EXPECT_EQ(defaults.size(), 9u);

    // A run without options is a run with the described defaults.
    const size_t before = rec.frames.size();
    ASSERT_EQ(Start(""), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForFrames(before + 1));
    // Stop before taking the reference below: another recorded frame could reallocate the vector
    // and leave it dangling.
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    const SluiceFrame& first = rec.frames[before];
    EXPECT_EQ(std::to_string(first.length), defaults["size"]);
    EXPECT_EQ(std::to_string(first.width), defaults["width"]);
    EXPECT_EQ(std::to_string(first.height), defaults["height"]);
    EXPECT_EQ(defaults["rate"], "real");
    EXPECT_EQ(defaults["codec"], "tsrc");
    EXPECT_EQ(first.codec, SLUICE_CODEC_TESTSRC);
}

// The NAL unit types of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& unit) {
    // Looks for the three-byte start code 00 00 01. A four-byte one matches only at its last three
    // bytes, so it counts once. Adding to i, rather than subtracting from size(), keeps units
    // shorter than four bytes from wrapping around.
    std::vector<int> types;
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            // The low five bits of the byte after the start code are the type: 0x67 gives 7, an
            // SPS.
            types.push_back(unit[i + 3] & 0x1F);
        }
    }
    return types;
}

TEST_F(TestsrcTest, H264FramesCarryTheHeaderInTheirSeiAndKeyFramesAreIdrPictures) {
    rec.onFrame = [&](const SluiceFrame& f) {
        if (f.sequence == 6)
            p.t.ForceIFrame(h);
    };
    // 34 is even but no multiple of 16. H.264 codes whole 16-line macroblocks, so the coded
    // picture is taller, and the frame must still report 34.
    RunToEnd("codec=h264;count=12;gop=5;fps=50;rate=max;width=96;height=34");
    ASSERT_EQ(rec.frames.size(), 12u);
    const std::vector<int> idr = {9, 7, 8, 6, 5};  // delimiter, SPS, PPS, SEI, IDR slice
    const std::vector<int> predicted = {9, 6, 1};  // delimiter, SEI, P slice
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const SluiceFrame& f = rec.frames[i];
        EXPECT_EQ(f.kind, uint32_t{SLUICE_MEDIA_VIDEO});
        EXPECT_EQ(f.codec, SLUICE_CODEC_H264);
        EXPECT_EQ(f.sequence, i);
        EXPECT_EQ(f.pts, static_cast<int64_t>(i) * 20000);
        EXPECT_EQ(f.width, 96u);
        EXPECT_EQ(f.height, 34u);
        // Key frames are 0, 5, 7 and 10. That 10 is one shows that the forced frame 7 does not
        // restart the gop count.
        const bool key = i % 5 == 0 || i == 7;  // the gop, and the frame after ForceIFrame
        EXPECT_EQ((f.flags & SLUICE_FRAME_KEY) != 0, key);
        EXPECT_EQ(NalTypes(rec.payloads[i]), key ? idr : predicted);
        TestsrcHeader header;
        ASSERT_EQ(TestsrcCheckH264(rec.payloads[i].data(), rec.payloads[i].size(), &header), 0u);
        EXPECT_EQ(header.sequence, i);
        EXPECT_EQ(header.pts, f.pts);
        EXPECT_EQ(header.flags, f.flags);
        // The length in the header covers the header alone here, not the whole access unit.
        EXPECT_EQ(header.length, TESTSRC_HEADER_LENGTH);
    }
    // A damaged header is found, escapes or not.
    std::vector<uint8_t> damaged = rec.payloads[3];
    const std::vector<int> types = NalTypes(damaged);
    TestsrcHeader header;
    const uint8_t sei[] = {0, 0, 1, 6};
    const auto at = std::search(damaged.begin(), damaged.end(), std::begin(sei), std::end(sei));
    ASSERT_NE(at, damaged.end());
    // The offsets add up to 34 bytes from the start code: 4 for the code and NAL type byte, 2 for
    // payload type and size, 16 for the UUID and 12 into the header.
    at[4 + 2 + 16 + 12] ^= 0x10;  // the header's sequence, past the SEI's type, size and UUID
    // The unit's structure must be unchanged, so that the failure below comes from the header's
    // content and not from a lost or added NAL unit.
    EXPECT_EQ(NalTypes(damaged), types);
    EXPECT_NE(TestsrcCheckH264(damaged.data(), damaged.size(), &header), 0u);
    // 20 bytes cannot hold even the start of the header, as the SEI's UUID alone ends 22 bytes
    // after its start code.
    EXPECT_NE(TestsrcCheckH264(rec.payloads[3].data(), 20, &header), 0u) << "cut short";
}

TEST_F(TestsrcTest, ErrorOptionReportsAnIoErrorAfterThatManyFrames) {
    RunToEnd("error=3;rate=max");
    EXPECT_EQ(rec.frames.size(), 3u);
    // Four messages leave no room for an END_OF_STREAM: a run that fails reports the error
    // instead.
    ASSERT_EQ(rec.messages.size(), 4u);
    EXPECT_EQ(rec.messages[1].first, SLUICE_MSG_REASON);  // why, in words, just before the code
    EXPECT_EQ(rec.messages[2], std::make_pair(int32_t{SLUICE_MSG_ERROR}, intptr_t{SLUICE_E_IO}));
    EXPECT_EQ(rec.messages[3].first, SLUICE_MSG_STOPPED);
}

TEST_F(TestsrcTest, ARestartedStreamCountsFromZeroAgain) {
    ASSERT_EQ(Start("count=3;rate=max"), SLUICE_OK);
    ASSERT_TRUE(rec.WaitForMessage(SLUICE_MSG_STOPPED));
    // A run that ended on its own may be started again without a stop in between.
    ASSERT_EQ(Start("count=2;rate=max"), SLUICE_OK);
    // Frames of both runs are counted together, 3 + 2 = 5. Waiting for STOPPED would return at
    // once on the first run's message.
    ASSERT_TRUE(rec.WaitForFrames(5));
    ASSERT_EQ(p.t.StopStream(h), SLUICE_OK);
    std::lock_guard<std::mutex> guard(rec.lock);
    // Index 3 is the first frame of the second run.
    EXPECT_EQ(rec.frames[3].sequence, 0u);
    EXPECT_EQ(rec.frames[4].sequence, 1u);
}

}  // namespace
}  // namespace sluice::test
