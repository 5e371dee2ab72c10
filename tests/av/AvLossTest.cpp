// The av plugin on a network that loses packets: GStreamer's RTSP server sends a 1080p stream
// of about 20 Mbit/s with four slices a frame (about 280 RTP packets a key frame) through a
// proxy that drops RTP over UDP from a seed, so both of the plugin's paths meet the same losses.
// A whole key frame almost never arrives at 1 %: a reader that drops a damaged frame would
// deliver nothing. For each path and loss: the frames delivered, the decoder's errors on what
// was delivered (ffmpeg -v error), and whether every loss was told (SLUICE_FRAME_DISCONTINUITY on
// the damaged frame, or where that was dropped, on the next). Labelled field: it takes real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AvClient.h"
#include "LossyRtspProxy.h"
#include "Process.h"
#include "RtspServer.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    size_t frames = 0;
    size_t decodeErrors = 0;
    size_t lossesUntold = 0;  // damaged frames neither flagged nor followed by a flag
    size_t damagedFrames = 0;
    size_t flagged = 0;
    bool ended = false;
};

// The lines `ffmpeg -v error` prints decoding `frames`, written as an Annex-B file.
size_t DecodeErrors(const std::vector<Got>& frames, const std::string& name) {
    const std::string path = std::filesystem::temp_directory_path() / (name + ".h264");
    {
        std::ofstream out(path, std::ios::binary);
        for (const Got& got : frames) {
            out.write(reinterpret_cast<const char*>(got.data.data()),
                      static_cast<std::streamsize>(got.data.size()));
        }
    }
    const Finished run = RunToEnd(
        {SLUICE_AV_FFMPEG, "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, 120s);
    std::filesystem::remove(path);
    size_t lines = 0;
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);) {
        lines += line.empty() ? 0 : 1;
    }
    return lines;
}

// Over UDP through the proxy, played once to its end.
Outcome Play(const std::string& options, double loss, uint64_t seed) {
    Outcome outcome;
    RtspServer server;
    RtspServerOptions serverOptions;
    serverOptions.big = true;
    if (!server.Start(serverOptions)) {
        ADD_FAILURE() << "the RTSP server did not start";
        return outcome;
    }
    Faults faults;
    faults.loss = loss;
    faults.seed = seed;
    LossyRtspProxy proxy(server.Port(), faults);
    AvClient client(proxy.Url("/big"));
    EXPECT_EQ(client.stream()->SetTransMethod(SLUICE_TRANS_UDP), SLUICE_OK);
    EXPECT_EQ(client.Start(options + "audio=0;retries=0"), SLUICE_OK);
    EXPECT_TRUE(client.WaitStopped(60s));
    outcome.ended = client.WaitMessage(SLUICE_MSG_END_OF_STREAM, 0ms);
    std::vector<Got> video = client.Video();
    video.erase(
        std::remove_if(video.begin(), video.end(), [](const Got& got) { return got.data.empty(); }),
        video.end());
    outcome.frames = video.size();
    outcome.decodeErrors = DecodeErrors(video, "sluice-loss-" + std::to_string(seed));
    for (const Got& got : video) {
        outcome.flagged += (got.flags & SLUICE_FRAME_DISCONTINUITY) != 0 ? 1 : 0;
    }

    // Which frames the losses fell into, by RTP time. Both paths count times from the first
    // packet that reached them.
    std::vector<LossyRtspProxy::Fate> fates;
    for (int connection = 1; connection <= proxy.Connections() && fates.empty(); ++connection) {
        fates = proxy.Fates(connection, 0);
    }
    const auto first = std::find_if(fates.begin(), fates.end(),
                                    [](const LossyRtspProxy::Fate& f) { return !f.dropped; });
    if (first == fates.end() || video.empty()) {
        ADD_FAILURE() << "no packet came through";
        return outcome;
    }
    std::set<int64_t> damaged;  // in microseconds from the first packet
    for (const LossyRtspProxy::Fate& fate : fates) {
        if (fate.dropped) {
            const auto ticks = static_cast<int32_t>(fate.timestamp - first->timestamp);
            damaged.insert(int64_t{ticks} * 1000000 / 90000);
        }
    }
    std::map<int64_t, const Got*> byTime;
    for (const Got& got : video) {
        byTime[got.pts] = &got;
    }
    const int64_t start = video.front().pts;
    for (const int64_t at : damaged) {
        if (at < start) {
            continue;  // before the run began (at its first key frame)
        }
        ++outcome.damagedFrames;
        // The damaged frame itself says so, or, where it was dropped, the next one.
        const auto found = byTime.lower_bound(at);
        if (found == byTime.end()) {
            continue;  // the stream ended before another frame came
        }
        if ((found->second->flags & SLUICE_FRAME_DISCONTINUITY) == 0) {
            ++outcome.lossesUntold;
        }
    }
    return outcome;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.frames << " frames, " << o.decodeErrors << " decoder errors, "
               << o.damagedFrames << " frames damaged, " << o.lossesUntold << " losses untold, "
               << o.flagged << " flagged";
}

TEST(LossTest, BothPathsGoOnUnderLossAndTheOwnReaderDeliversAsMuchAndAsCleanly) {
    for (const double loss : {0.01, 0.05}) {
        SCOPED_TRACE(std::to_string(loss * 100) + " % loss");
        const uint64_t seed = loss < 0.02 ? 11 : 12;
        const Outcome own = Play("", loss, seed);
        const Outcome ffmpeg = Play("low_latency=0;", loss, seed);
        std::printf("%.0f %% loss: own reader %s\n", loss * 100,
                    (std::ostringstream() << own).str().c_str());
        std::printf("%.0f %% loss: through FFmpeg %s\n", loss * 100,
                    (std::ostringstream() << ffmpeg).str().c_str());
        // Never silent: the clip is 250 frames, every one of them damaged somewhere at 5 %.
        EXPECT_GT(own.frames, 200u) << own;
        EXPECT_TRUE(own.ended) << own;
        EXPECT_GE(own.frames, ffmpeg.frames) << own << " against " << ffmpeg;
        EXPECT_LE(own.decodeErrors, ffmpeg.decodeErrors) << own << " against " << ffmpeg;
        EXPECT_EQ(own.lossesUntold, 0u) << own;
        EXPECT_GT(own.damagedFrames, 0u);
        EXPECT_EQ(ffmpeg.lossesUntold, 0u) << ffmpeg;
    }
}

}  // namespace
}  // namespace sluice::avtest
