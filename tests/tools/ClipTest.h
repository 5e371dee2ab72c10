// ClipTest.h - the fixture of the tests that run sluice-cat on real H.264 frames: a clip made
// with ffmpeg in the test's folder, played by the clip plugin (plugins/clip_plugin.cpp) under the
// name "clip", its times stepping backward where a test asks.
#ifndef SLUICE_TESTS_TOOLS_CLIPTEST_H
#define SLUICE_TESTS_TOOLS_CLIPTEST_H

#include <string>
#include <vector>

#include "ToolTest.h"

namespace sluice::test {

class ClipTest : public ToolTest {
protected:
    static bool CanMakeClips() { return !std::string(SLUICE_FFMPEG).empty(); }

    // An Annex-B H.264 clip of `frames` frames, 160x120, a key frame every 10 and no B-frames,
    // so that decode order is presentation order; "" when ffmpeg failed.
    std::string MakeClip(int frames) {
        const std::string path = m_folder.PathOf("clip.h264");
        const ToolResult made = Run({SLUICE_FFMPEG, "-hide_banner",
                                     "-loglevel",   "error",
                                     "-nostdin",    "-y",
                                     "-f",          "lavfi",
                                     "-i",          "testsrc=size=160x120:rate=25",
                                     "-frames:v",   std::to_string(frames),
                                     "-c:v",        "libx264",
                                     "-g",          "10",
                                     "-bf",         "0",
                                     "-bsf:v",      "h264_mp4toannexb",
                                     "-f",          "h264",
                                     path});
        EXPECT_EQ(made.exitCode, 0) << Describe(made);
        return made.exitCode == 0 ? path : "";
    }

    // The config that lists the clip plugin.
    std::string ClipConfig() { return WriteConfig({{"clip", CLIP_PLUGIN}}, "clip"); }

    // sluice-cat with the clip config, `args`, and "clip:<path>".
    static ToolResult RunCat(const std::string& config, std::vector<std::string> args,
                             const std::string& path, ToolRun run = {}) {
        args.insert(args.begin(), {SLUICE_CAT, "--config", config});
        args.push_back("clip:" + path);
        return Run(args, run);
    }
};

}  // namespace sluice::test

#endif  // SLUICE_TESTS_TOOLS_CLIPTEST_H
