// The av plugin's log: FFmpeg's lines of a thread that reads for one of the plugin's streams are
// records of the log library, with the stream's password hidden and what a stop cuts short at
// debug level; every other thread's lines go to FFmpeg's own output as before, so that a
// client's own use of FFmpeg sees no change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "AvLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace sluice::av {
namespace {

// What the process writes on stderr while `write` runs.
std::string Stderr(const std::function<void()>& write) {
    char path[] = "/tmp/sluice-avlog-XXXXXX";
    const int file = mkstemp(path);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    write();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return text;
}

TEST(AvLogTest, ThePluginsThreadsLinesAreRecordsAndEveryOtherThreadsAreFfmpegsAsBefore) {
    setenv("KIVLOG_LEVEL", "2", 1);
    RouteFfmpegLog();
    const std::string text = Stderr([] {
        {
            const FfmpegLogScope scope({"s3cret", "s%33cret"}, [] { return false; });
            av_log(nullptr, AV_LOG_ERROR, "opening rtsp://admin:%s@cam/x failed\n", "s3cret");
            av_log(nullptr, AV_LOG_WARNING, "a line in ");
            av_log(nullptr, AV_LOG_WARNING, "two pieces\n");
            av_log(nullptr, AV_LOG_DEBUG, "a debug line, left out\n");
        }
        {
            const FfmpegLogScope scope({}, [] { return true; });  // being stopped
            av_log(nullptr, AV_LOG_ERROR, "Packet corrupt\n");
        }
        std::thread client([] { av_log(nullptr, AV_LOG_ERROR, "a client's own line\n"); });
        client.join();
    });
    unsetenv("KIVLOG_LEVEL");
    EXPECT_NE(text.find(" 5 ffmpeg opening rtsp://admin:***@cam/x failed\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" 4 ffmpeg a line in two pieces\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 2 ffmpeg Packet corrupt\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("debug line"), std::string::npos) << text;
    // FFmpeg's default output: the line as it is, no record around it.
    EXPECT_NE(text.find("a client's own line"), std::string::npos) << text;
    EXPECT_EQ(text.find("ffmpeg a client's own line"), std::string::npos) << text;
}

}  // namespace
}  // namespace sluice::av
