// A first recording, as the README has a newcomer make it: testsrc's H.264 (codec=h264) through
// sluice-cat and the shipped config into each container it writes, judged as a player would: the
// file probes as one H.264 stream of the picture's size with every frame, decodes without a
// word from ffmpeg, and the frame numbers its SEIs carry run from 0 without a gap.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "sluice/TestsrcPayload.h"

namespace sluice::test {
namespace {

class TestsrcRecordingTest : public ToolTest {};

TEST_F(TestsrcRecordingTest, H264IntoEveryFormatProbesDecodesAndCountsEveryFrame) {
    if (!SLUICE_CAT_CONTAINERS || std::string(SLUICE_FFMPEG).empty() ||
        std::string(SLUICE_FFPROBE).empty()) {
        GTEST_SKIP() << "needs sluice-cat's containers, ffmpeg and ffprobe";
    }
    constexpr int kFrames = 60;
    for (const char* name : {"demo.mp4", "demo.mkv", "demo.ts", "demo.h264"}) {
        SCOPED_TRACE(name);
        const std::string out = m_folder.PathOf(name);
        const ToolResult cat =
            Run({SLUICE_CAT, "--config", SLUICE_SHIPPED_CONFIG, "--quiet", "-o", out, "--frames",
                 std::to_string(kFrames), "--option", "codec=h264", "--option", "rate=max",
                 "--option", "gop=25", "testsrc:demo"});
        ASSERT_EQ(cat.exitCode, 0) << Describe(cat);
        EXPECT_EQ(cat.err, "");

        const ToolResult probe =
            Run({SLUICE_FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                 "stream=codec_type,codec_name,width,height,nb_read_frames", "-of",
                 "default=noprint_wrappers=1", out});
        ASSERT_EQ(probe.exitCode, 0) << Describe(probe);
        const std::string stream =
            "codec_name=h264\ncodec_type=video\nwidth=640\nheight=360\n"
            "nb_read_frames=" +
            std::to_string(kFrames) + "\n";
        // MPEG-TS shows the stream twice: once more in its program.
        EXPECT_TRUE(probe.out == stream ||
                    (name == std::string("demo.ts") && probe.out == stream + stream))
            << probe.out;
        EXPECT_EQ(probe.err, "");

        const ToolResult decode =
            Run({SLUICE_FFMPEG, "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0) << Describe(decode);
        EXPECT_EQ(decode.err, "") << "ffmpeg found errors";
    }

    // The elementary stream holds the access units as testsrc made them: each begins with its
    // delimiter, and its SEI carries the frame's header.
    const std::string h264 = ReadFile(m_folder.PathOf("demo.h264"));
    const std::vector<uint8_t> bytes(h264.begin(), h264.end());
    const uint8_t delimiter[] = {0, 0, 0, 1, 9};
    std::vector<uint64_t> sequences;
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(delimiter), std::end(delimiter));
    while (at != bytes.end()) {
        const auto next =
            std::search(at + 1, bytes.end(), std::begin(delimiter), std::end(delimiter));
        TestsrcHeader header;
        EXPECT_EQ(TestsrcCheckH264(&*at, static_cast<size_t>(next - at), &header), 0u)
            << "access unit " << sequences.size();
        sequences.push_back(header.sequence);
        at = next;
    }
    std::vector<uint64_t> expected(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        expected[i] = static_cast<uint64_t>(i);
    }
    EXPECT_EQ(sequences, expected);
}

}  // namespace
}  // namespace sluice::test
