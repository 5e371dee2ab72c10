// The av plugin's two libraries: libsluice_av.so, which the config lists, loads FFmpeg only with
// its part, libsluice_av_ffmpeg.so, at the first av stream, and finds the part beside itself;
// without the part, av streams are refused with a message that names it.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Process.h"
#include "TestPaths.h"
#include "sluice/Sluice.h"

namespace sluice::avtest {
namespace {

// Whether a library whose path contains `name` is mapped in this process.
bool Loaded(const char* name) {
    auto visit = [](dl_phdr_info* info, size_t, void* wanted) {
        return info->dlpi_name != nullptr &&
                       std::strstr(info->dlpi_name, static_cast<const char*>(wanted)) != nullptr
                   ? 1
                   : 0;
    };
    return dl_iterate_phdr(visit, const_cast<char*>(name)) != 0;
}

// The test's environment started the library with the shipped config, from its folder.
TEST(AvLoaderTest, FfmpegIsLoadedWithTheFirstAvStreamNotBefore) {
    EXPECT_FALSE(Loaded("libavformat.so"));
    IStreamInterface* testsrc = Sluice_CreateInstance("testsrc:alone");
    ASSERT_NE(testsrc, nullptr);
    Sluice_DestroyInstance(testsrc);
    EXPECT_FALSE(Loaded("libavformat.so"));
    EXPECT_FALSE(Loaded("libsluice_av_ffmpeg.so"));

    // The part is found beside the plugin: not from the current directory, which a client may
    // have changed since the start.
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    IStreamInterface* file = Sluice_CreateInstance("file:first");
    ASSERT_EQ(chdir(here), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Loaded("libsluice_av_ffmpeg.so"));
    EXPECT_TRUE(Loaded("libavformat.so"));
    Sluice_DestroyInstance(file);
}

TEST(AvLoaderTest, WithoutItsPartTheAvPluginRefusesStreamsAndSaysWhy) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/sluice-av-alone-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::copy_file(SLUICE_AV_PLUGIN, dir / "libsluice_av.so");
    std::ofstream(dir / "Sluice_Plugin.ini") << "[Plugins]\nfile = libsluice_av.so\n";
    const Finished run = RunToEnd({SLUICE_AV_CAT, "--config", (dir / "Sluice_Plugin.ini").string(),
                                   "--null", "-q", "file:" + MediaPath("h264.mp4")},
                                  std::chrono::seconds(60));
    fs::remove_all(dir);
    EXPECT_EQ(run.exitCode, 4);  // the stream refused
    EXPECT_NE(run.err.find("libsluice_av_ffmpeg.so"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("av streams are refused"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sluice::avtest
