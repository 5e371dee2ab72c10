// sluice-cat's output file as the user names it: its extension picks the format whatever its
// case, and a relative -o means the folder the tool was started in, also for the file that a
// refused format leaves empty and removes again.
#include <filesystem>
#include <string>

#include "ClipTest.h"

namespace sluice::test {
namespace {

class CatOutputTest : public ClipTest {
protected:
    // What ffprobe takes `path` for: its format_name, or the failure.
    std::string ContainerOf(const std::string& path) {
        const ToolResult r = Run({SLUICE_FFPROBE, "-v", "error", "-show_entries",
                                  "format=format_name", "-of", "default=nw=1:nk=1", path});
        return r.exitCode == 0 ? r.out : Describe(r);
    }
};

TEST_F(CatOutputTest, AnExtensionInCapitalsPicksTheSameContainer) {
    if (!SLUICE_CAT_CONTAINERS || !CanMakeClips() || std::string(SLUICE_FFPROBE).empty()) {
        GTEST_SKIP() << "needs sluice-cat's containers, ffmpeg and ffprobe";
    }
    const std::string clip = MakeClip(20);
    ASSERT_NE(clip, "");
    const std::string config = ClipConfig();
    const struct {
        const char* name;
        const char* container;  // as ffprobe names it
    } rows[] = {
        {"clip.MP4", "mov,mp4,m4a,3gp,3g2,mj2\n"},
        {"clip.Mkv", "matroska,webm\n"},
        {"clip.TS", "mpegts\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = m_folder.PathOf(row.name);
        const ToolResult r = RunCat(config, {"--quiet", "-o", out}, clip);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(ContainerOf(out), row.container);
    }
}

// testsrc's frames fit no format but raw: each run is refused once its first frame comes, after
// the file was opened. The config's folder, the tool's and the output's are three folders.
TEST_F(CatOutputTest, ARefusedFormatRemovesTheRelativeOutputFromTheFolderTheToolStartedIn) {
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    std::filesystem::create_directories(m_folder / "records");
    std::filesystem::create_directories(m_folder / "run");
    const struct {
        const char* cwd;  // under the test's folder
        const char* output;
        const char* message;
    } rows[] = {
        {".", "records/rec.h264", "takes H264 video alone; the source has TSRC video"},
        {"run", "../records/rec.aac", "takes AAC audio alone; the source has TSRC video"},
#if SLUICE_CAT_CONTAINERS
        {"run", "../records/rec.mp4", "TSRC frames have no container format"},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.cwd) + ": -o " + row.output);
        ToolRun run;
        run.cwd = m_folder.PathOf(row.cwd);
        const ToolResult r = Run({SLUICE_CAT, "--config", config, "-o", row.output, "--option",
                                  "rate=max", "--option", "count=300", "testsrc:demo"},
                                 run);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(m_folder / row.cwd / row.output))
            << "an empty file left behind would pass for a recording";
    }
}

}  // namespace
}  // namespace sluice::test
