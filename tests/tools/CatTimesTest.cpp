// sluice-cat's recordings of H.264 frames that come without a picture size, and of a source whose
// times step backward without a discontinuity flag, as a camera's do when its clock is reset:
// every container holds every frame, its times rising at the frame rate across the step, and
// the file decodes without an error.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "ClipTest.h"

namespace sluice::test {
namespace {

class CatTimesTest : public ClipTest {
protected:
    struct Packet {
        double pts;
        bool key;
    };

    // The video packets of `path` in file order, as ffprobe reads them.
    std::vector<Packet> Packets(const std::string& path) {
        const ToolResult r = Run({SLUICE_FFPROBE, "-v", "error", "-select_streams", "v:0",
                                  "-show_entries", "packet=pts_time,flags", path});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::vector<Packet> packets;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line == "[PACKET]") {
                packets.push_back({std::nan(""), false});
            } else if (!packets.empty() && line.rfind("pts_time=", 0) == 0) {
                packets.back().pts = std::atof(line.c_str() + 9);
            } else if (!packets.empty() && line.rfind("flags=", 0) == 0) {
                packets.back().key = line.find('K') != std::string::npos;
            }
        }
        return packets;
    }

    // What ffmpeg says while decoding the whole of `path`: nothing for a file that plays.
    std::string DecodeErrors(const std::string& path) {
        const ToolResult r =
            Run({SLUICE_FFMPEG, "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        return r.exitCode == 0 ? r.err : Describe(r);
    }
};

TEST_F(CatTimesTest, EveryContainerHoldsEveryFrameWithRisingTimesAlsoAcrossABackwardStep) {
    if (!SLUICE_CAT_CONTAINERS || !CanMakeClips() || std::string(SLUICE_FFPROBE).empty()) {
        GTEST_SKIP() << "needs sluice-cat's containers, ffmpeg and ffprobe";
    }
    constexpr int kFrames = 100;
    const std::string clip = MakeClip(kFrames);
    ASSERT_NE(clip, "");
    const std::string config = ClipConfig();
    const std::string wrap = std::to_string((INT64_C(1) << 31) * 1000000 / 90000);
    const struct {
        const char* name;
        std::vector<std::string> options;
    } steps[] = {
        {"times rising all along", {}},
        {"a clock reset to 0, at a key frame", {"first=10000000", "back_at=60", "back_to=0"}},
        {"two seconds back, mid-GOP", {"back_at=65", "back_to=600000"}},
        {"an RTP clock's wrap that the reader rebased", {"first=" + wrap, "back_at=45"}},
    };
    for (const auto& step : steps) {
        for (const char* extension : {"mp4", "mkv", "ts"}) {
            SCOPED_TRACE(std::string(step.name) + ", ." + extension);
            const std::string out = m_folder.PathOf(std::string("out.") + extension);
            std::vector<std::string> args = {"--json", "--quiet", "-o", out};
            for (const std::string& option : step.options) {
                args.insert(args.end(), {"--option", option});
            }
            const ToolResult r = RunCat(config, args, clip);
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_EQ(r.err, "");
            nlohmann::json summary = Json(r);
            EXPECT_EQ(summary["ended"], "end-of-stream") << r.out;
            EXPECT_EQ(summary["frames"], kFrames) << r.out;
            EXPECT_EQ(DecodeErrors(out), "");

            const std::vector<Packet> packets = Packets(out);
            ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
            EXPECT_LT(std::fabs(packets.front().pts), 0.001) << "starts at 0";
            int keys = 0;
            for (size_t i = 0; i < packets.size(); ++i) {
                SCOPED_TRACE("packet " + std::to_string(i));
                keys += packets[i].key ? 1 : 0;
                if (i > 0) {
                    // One frame's length from the one before, at 25 fps, whichever the step.
                    EXPECT_NEAR(packets[i].pts - packets[i - 1].pts, 0.04, 0.001);
                }
            }
            EXPECT_EQ(keys, kFrames / 10);
        }
    }
}

}  // namespace
}  // namespace sluice::test
