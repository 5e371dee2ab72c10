// The field servers' own modes tested on their own, against ffprobe, so that a field test of the
// plugin that fails is about the plugin. Labelled field with them: VLC takes real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "FieldServers.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

// VLC looping a 2 s clip: a reader joins somewhere in a round and is ended by the BYE at its end
// (ffprobe stops at a BYE), with no more than a round's frames; and VLC goes on, so a reader
// long after the clip's end gets it again.
TEST(VlcLoopTest, FfprobeReadsALoopingSourceUntilTheByeOfEachRound) {
    VlcRtsp vlc;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(vlc.Start(MediaPath("h264.mp4"), VlcRtsp::Play::kLooping));
    const auto read = [&] {
        // One that joins in the last moment of a round may see its BYE before any frame.
        Finished run;
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-rtsp_transport", "udp",
                            "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", vlc.Url()},
                           30s);
            if (run.exitCode != 0 || std::atoi(run.out.c_str()) > 0) {
                break;
            }
        }
        return run;
    };
    const Finished first = read();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_GT(std::atoi(first.out.c_str()), 0);
    EXPECT_LE(std::atoi(first.out.c_str()), 55);  // 50 frames a round
    EXPECT_LT(first.wallSeconds, 10);             // a bound only: a round is 2 s
    std::this_thread::sleep_until(started + 4s);  // past the clip's end, twice
    const Finished again = read();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_GT(std::atoi(again.out.c_str()), 0);
    EXPECT_LE(std::atoi(again.out.c_str()), 55);
}

}  // namespace
}  // namespace sluice::avtest
