// The av plugin against servers people run in the field, from Debian's packages, each started
// by its test on 127.0.0.1 (see FieldServers.h): nginx-rtmp fed by ffmpeg, nginx serving files
// and HLS (on-demand and live, http and https), and VLC's RTSP output. For each: the frames
// against ffprobe's count of the same URL, the written file decoding without errors, and the
// faults (a server killed, a publisher gone, a bad certificate) with their messages. Labelled
// field: they take real time, and run in a stage of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <thread>

#include "AvClient.h"
#include "CatRun.h"
#include "FieldServers.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsSps(const Got& frame) {
    return frame.data.size() > 4 && (frame.data[4] & 0x1f) == 7;
}

bool HasVideo(const std::vector<Got>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const Got& got) {
        return got.kind == SLUICE_MEDIA_VIDEO && !got.data.empty();
    });
}

int Count(const std::vector<int32_t>& codes, int32_t code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// The video's times only rise: no frame came twice.
void ExpectTimesRise(const std::vector<Got>& video) {
    for (size_t i = 1; i < video.size(); ++i) {
        ASSERT_GT(video[i].pts, video[i - 1].pts) << "frame " << i;
    }
}

// Writes the payloads of `video` to `path`, as sluice-cat -o does.
void WriteVideo(const std::vector<Got>& video, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const Got& got : video) {
        out.write(reinterpret_cast<const char*>(got.data.data()),
                  static_cast<std::streamsize>(got.data.size()));
    }
}

// ---- RTMP: nginx with libnginx-mod-rtmp, ffmpeg publishing long.mp4 (a key frame every 2 s) --

class RtmpFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = FreePort();
        ASSERT_TRUE(m_nginx.StartRtmp(port));
        m_url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/cam";
    }
    // The stream can be played once its publisher is on: ffprobe sees it.
    bool Publish(int loops) {
        if (!StartPublisher(&m_publisher, MediaPath("long.mp4"), m_url, loops)) {
            return false;
        }
        for (int attempt = 0; attempt < 40; ++attempt) {
            const Finished probe = RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-show_entries",
                                             "stream=codec_type", "-of", "csv=p=0", m_url},
                                            20s);
            if (probe.exitCode == 0 && probe.out.find("video") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

    Nginx m_nginx;
    Child m_publisher;
    std::string m_url;
};

// A player joins mid-GOP and gets the first video only at the next key frame, up to 2 s later:
// video must come in every run, and start at that key frame with its parameter sets.
TEST_F(RtmpFieldTest, EveryRunGetsVideoFromAKeyFrame) {
    ASSERT_TRUE(Publish(-1));
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        AvClient client(m_url);
        ASSERT_EQ(client.Start("retries=0"), SLUICE_OK);
        ASSERT_TRUE(client.WaitUntil(
            [](const std::vector<Got>& frames, const auto&) { return HasVideo(frames); }, 20s))
            << "codes: " << client.Codes().size();
        ASSERT_EQ(client.Stop(), SLUICE_OK);
        const std::vector<Got> video = client.Video();
        ASSERT_FALSE(video.empty());
        EXPECT_TRUE(video.front().key());
        EXPECT_TRUE(IsSps(video.front()));
        EXPECT_EQ(video.front().codec, SLUICE_CODEC_H264);
        EXPECT_EQ(video.front().width, 320u);
        const std::vector<Got> all = client.Frames();
        EXPECT_EQ(all.front().kind, SLUICE_MEDIA_VIDEO) << "the tracks start together";
    }
}

// Both join while the clip plays once and read until its publisher goes; the plugin starts at
// the next key frame, so it may have up to a GOP (50 frames) less. The publisher's end is the
// live source's loss: with no retries, an error.
TEST_F(RtmpFieldTest, WhatFfprobeCountsIsDeliveredWithinAGopAndDecodes) {
    ASSERT_TRUE(Publish(0));
    TempFolder folder;
    CatResult cat;
    std::thread run([&] {
        cat = RunCat({"--option", "audio=0", "--option", "retries=0", "-o", folder / "out.h264"},
                     m_url);
    });
    const int counted = CountVideoPackets(m_url);
    run.join();
    ASSERT_GT(counted, 100);
    const int frames = std::atoi(cat.Field("frames").c_str());
    EXPECT_GE(frames, counted - 50 - 10) << cat.process.err;
    EXPECT_LE(frames, counted + 10);
    EXPECT_EQ(cat.process.exitCode, 1) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "stream-error");
    EXPECT_EQ(DecodeErrors(folder / "out.h264"), "");
}

TEST_F(RtmpFieldTest, APublisherThatGoesAwayIsReconnectedWhenItComesBack) {
    ASSERT_TRUE(Publish(-1));
    AvClient client(m_url);
    ASSERT_EQ(client.Start("retries=60;retry_delay=200;retry_delay_max=500"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 20; }, 30s));
    m_publisher.Kill();
    ASSERT_TRUE(client.WaitMessage(SLUICE_MSG_RECONNECTING, 30s));
    ASSERT_TRUE(Publish(-1));
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) {
            return std::any_of(frames.begin(), frames.end(), [](const Got& got) {
                return (got.flags & SLUICE_FRAME_DISCONTINUITY) != 0;
            });
        },
        30s));
    ASSERT_EQ(client.Stop(), SLUICE_OK);
    const std::vector<int32_t> codes = client.Codes();
    EXPECT_GE(Count(codes, SLUICE_MSG_RECONNECTED), 1);
    EXPECT_EQ(Count(codes, SLUICE_MSG_END_OF_STREAM), 0);
    EXPECT_EQ(Count(codes, SLUICE_MSG_ERROR), 0);
    // After the gap, the run goes on from a key frame, as it began.
    for (const Got& got : client.Frames()) {
        if ((got.flags & SLUICE_FRAME_DISCONTINUITY) != 0) {
            EXPECT_EQ(got.kind, SLUICE_MEDIA_VIDEO);
            EXPECT_TRUE(got.key());
            EXPECT_TRUE(IsSps(got));
        }
    }
}

// ---- nginx serving files and HLS --------------------------------------------------------------

// Makes `folder`/NAME.m3u8 and its segments of `clip`: on-demand HLS, segments named relative.
bool MakeHls(const std::string& clip, const std::string& folder, const std::string& name) {
    return RunToEnd({SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", clip,
                     "-c", "copy", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                     "-hls_segment_filename", folder + "/" + name + "-%d.ts",
                     folder + "/" + name + ".m3u8"},
                    60s)
               .exitCode == 0;
}

struct OnDemandRow {
    const char* name;
    const char* path;
    std::vector<std::string> options;
    int keyFrames;
    double leastSeconds;  // rate=real: the run lasts about as long as the media
};

void PrintTo(const OnDemandRow& row, std::ostream* out) {
    *out << row.name;
}

class OnDemandFieldTest : public ::testing::TestWithParam<OnDemandRow> {};

TEST_P(OnDemandFieldTest, DeliversWhatFfprobeCountsAndTheFileDecodes) {
    const OnDemandRow& row = GetParam();
    TempFolder www;
    for (const char* file : {"long.mp4", "long.ts", "h264.mp4"}) {
        std::filesystem::copy_file(MediaPath(file), www / file);
    }
    ASSERT_TRUE(MakeHls(MediaPath("long.mp4"), www.path(), "vod"));
    Nginx nginx;
    const int port = FreePort();
    ASSERT_TRUE(nginx.StartHttp({{port, www.path(), "", "", ""}}));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + row.path;

    const int counted = CountVideoPackets(url);
    ASSERT_GT(counted, 0);
    TempFolder out;
    std::vector<std::string> args = {"--option", "audio=0", "-o", out / "out.h264"};
    for (const std::string& option : row.options) {
        args.insert(args.end(), {"--option", option});
    }
    const CatResult cat = RunCat(args, url);
    EXPECT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "end-of-stream");
    EXPECT_EQ(cat.Field("frames"), std::to_string(counted));
    EXPECT_EQ(cat.Field("key_frames"), std::to_string(row.keyFrames));
    EXPECT_GE(std::atof(cat.Field("elapsed_s").c_str()), row.leastSeconds);
    EXPECT_EQ(DecodeErrors(out / "out.h264"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Nginx, OnDemandFieldTest,
    ::testing::Values(OnDemandRow{"Mp4WithItsIndexAtTheEnd", "/long.mp4", {"rate=max"}, 6, 0},
                      OnDemandRow{"MpegTs", "/long.ts", {"rate=max"}, 6, 0},
                      OnDemandRow{"HlsWithAnEnd", "/vod.m3u8", {"rate=max"}, 6, 0},
                      // Paced, as files are: 2 s of media take about 2 s.
                      OnDemandRow{"Mp4AtItsOwnRate", "/h264.mp4", {"rate=real"}, 5, 1.6}),
    [](const ::testing::TestParamInfo<OnDemandRow>& row) { return row.param.name; });

TEST(OnDemandLoopFieldTest, ADownloadLoopsLikeAFile) {
    Nginx nginx;
    const int port = FreePort();
    ASSERT_TRUE(nginx.StartHttp({{port, MediaPath(""), "", "", ""}}));
    AvClient client("http://127.0.0.1:" + std::to_string(port) + "/h264.mp4");
    ASSERT_EQ(client.Start("audio=0;rate=max;loop=1"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 120; }, 30s));
    ASSERT_EQ(client.Stop(), SLUICE_OK);
    const std::vector<Got> video = client.Video();
    ExpectTimesRise(video);
    EXPECT_TRUE(video[50].key());
}

// ffmpeg writes a live playlist (no #EXT-X-ENDLIST) into the folder nginx serves.
class LiveHlsFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_writer.Start({SLUICE_AV_FFMPEG,
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-nostdin",
                                    "-re",
                                    "-stream_loop",
                                    "-1",
                                    "-i",
                                    MediaPath("long.mp4"),
                                    "-c",
                                    "copy",
                                    "-f",
                                    "hls",
                                    "-hls_time",
                                    "1",
                                    "-hls_list_size",
                                    "4",
                                    "-hls_flags",
                                    "delete_segments",
                                    m_www / "live.m3u8"}));
        // Three segments listed: enough for a player to start.
        for (int i = 0;
             i < 200 && ReadFile(m_www / "live.m3u8").find("live2.ts") == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        const int port = FreePort();
        ASSERT_TRUE(m_nginx.StartHttp({{port, m_www.path(), "", "", ""}}));
        m_url = "http://127.0.0.1:" + std::to_string(port) + "/live.m3u8";
    }

    TempFolder m_www;
    Child m_writer;
    Nginx m_nginx;
    std::string m_url;
};

TEST_F(LiveHlsFieldTest, AServerThatDiesIsReportedLostNeverAsAnEnd) {
    AvClient client(m_url);
    ASSERT_EQ(client.Start("retries=2;retry_delay=200;read_timeout=3000"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 20; }, 30s));
    EXPECT_TRUE(client.Video().front().key());
    m_nginx.Kill();
    ASSERT_TRUE(client.WaitStopped(60s));
    const std::vector<int32_t> codes = client.Codes();
    EXPECT_EQ(Count(codes, SLUICE_MSG_END_OF_STREAM), 0);
    EXPECT_EQ(Count(codes, SLUICE_MSG_RECONNECTING), 2);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], SLUICE_MSG_ERROR);
}

TEST_F(LiveHlsFieldTest, LoopAndRateMaxAreRefusedForALiveSource) {
    for (const char* options : {"loop=1", "rate=max"}) {
        SCOPED_TRACE(options);
        AvClient client(m_url);
        ASSERT_EQ(client.Start(options), SLUICE_OK);  // live or not shows once it is open
        ASSERT_TRUE(client.WaitStopped(30s));
        EXPECT_TRUE(client.Frames().empty());
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_INVALID_ARGUMENT);
    }
}

// ---- https: the playlist's server and every segment host are checked --------------------------

struct SegmentHostRow {
    const char* name;
    const char* segmentCertificate;  // of the media folder: tls-cert.pem is the trusted one
    const char* options;
    bool plays;
};

void PrintTo(const SegmentHostRow& row, std::ostream* out) {
    *out << row.name;
}

class SegmentHostFieldTest : public ::testing::TestWithParam<SegmentHostRow> {};

TEST_P(SegmentHostFieldTest, EverySegmentHostsCertificateIsChecked) {
    const SegmentHostRow& row = GetParam();
    TempFolder www;
    ASSERT_TRUE(MakeHls(MediaPath("h264.mp4"), www.path(), "clip"));
    const int playlistPort = FreePort();
    const int segmentPort = FreePort();
    const std::string segment = std::string(row.segmentCertificate);
    const std::string key = segment == "tls-cert.pem" ? "tls-key.pem" : "other-key.pem";
    Nginx nginx;
    ASSERT_TRUE(nginx.StartHttp(
        {{playlistPort, www.path(), MediaPath("tls-cert.pem"), MediaPath("tls-key.pem"), ""},
         {segmentPort, www.path(), MediaPath(segment), MediaPath(key), ""}}));
    // The playlist names its segments on the other host.
    std::string playlist;
    std::istringstream lines(ReadFile(www / "clip.m3u8"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') {
            line = "https://127.0.0.1:" + std::to_string(segmentPort) + "/" + line;
        }
        playlist += line + "\n";
    }
    std::ofstream(www / "remote.m3u8") << playlist;

    AvClient client("https://127.0.0.1:" + std::to_string(playlistPort) + "/remote.m3u8");
    ASSERT_EQ(client.Start(std::string("retries=0;audio=0;rate=max;") + row.options), SLUICE_OK);
    ASSERT_TRUE(client.WaitStopped(30s));
    if (row.plays) {
        EXPECT_EQ(client.Video().size(), 50u);
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), INTPTR_MIN);
    } else {
        EXPECT_TRUE(client.Frames().empty());
        EXPECT_EQ(client.Detail(SLUICE_MSG_ERROR), SLUICE_E_IO);
    }
}

const std::string kTrusted = "ca_file=" + MediaPath("tls-cert.pem");

INSTANTIATE_TEST_SUITE_P(
    Nginx, SegmentHostFieldTest,
    ::testing::Values(
        // ca_file reaches the segments' opens too: the check passes only through it.
        SegmentHostRow{"OfTheGivenAuthorityPlays", "tls-cert.pem", kTrusted.c_str(), true},
        SegmentHostRow{"OfAnUnknownAuthorityFailsTheStream", "other-cert.pem", kTrusted.c_str(),
                       false},
        SegmentHostRow{"UncheckedWhenTheClientSaysSoPlays", "other-cert.pem", "tls_verify=0",
                       true}),
    [](const ::testing::TestParamInfo<SegmentHostRow>& row) { return row.param.name; });

// ---- a download that drops ----------------------------------------------------------------------

struct DropRow {
    const char* name;
    const char* restartedWith;  // the server's directives after the restart
    bool resumes;
};

void PrintTo(const DropRow& row, std::ostream* out) {
    *out << row.name;
}

class DownloadDropFieldTest : public ::testing::TestWithParam<DropRow> {};

// long.ts served slowly; the server is killed mid-way and started again. A server that takes
// Range requests lets the download resume where it broke off; one that does not fails it. Either
// way no frame comes twice.
TEST_P(DownloadDropFieldTest, ResumesOrFailsButNeverRepeats) {
    const DropRow& row = GetParam();
    Nginx nginx;
    const int port = FreePort();
    ASSERT_TRUE(nginx.StartHttp({{port, MediaPath(""), "", "", "limit_rate 150k;"}}));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/long.ts";
    AvClient client(url);
    ASSERT_EQ(client.Start("audio=0;rate=max;read_timeout=15000"), SLUICE_OK);
    ASSERT_TRUE(client.WaitUntil(
        [](const std::vector<Got>& frames, const auto&) { return frames.size() >= 60; }, 60s));
    nginx.Kill();
    ASSERT_TRUE(nginx.StartHttp({{port, MediaPath(""), "", "", row.restartedWith}}));
    ASSERT_TRUE(client.WaitStopped(90s));

    const std::vector<Got> video = client.Video();
    ExpectTimesRise(video);
    const std::vector<int32_t> codes = client.Codes();
    EXPECT_EQ(Count(codes, SLUICE_MSG_RECONNECTING), 0) << "an on-demand source is not reopened";
    if (row.resumes) {
        EXPECT_EQ(static_cast<int>(video.size()), CountVideoPackets(MediaPath("long.ts")));
        EXPECT_EQ(Count(codes, SLUICE_MSG_END_OF_STREAM), 1);
        TempFolder out;
        WriteVideo(video, out / "out.h264");
        EXPECT_EQ(DecodeErrors(out / "out.h264"), "");
    } else {
        EXPECT_EQ(Count(codes, SLUICE_MSG_ERROR), 1);
        EXPECT_EQ(Count(codes, SLUICE_MSG_END_OF_STREAM), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Nginx, DownloadDropFieldTest,
                         ::testing::Values(DropRow{"WithRangesResumes", "limit_rate 150k;", true},
                                           DropRow{"WithoutRangesFails", "max_ranges 0;", false}),
                         [](const ::testing::TestParamInfo<DropRow>& row) {
                             return row.param.name;
                         });

// ---- VLC's RTSP output, over UDP --------------------------------------------------------------

// VLC plays long.mp4 once to whoever joins; the plugin and ffmpeg's stream copy join at about
// the same time. VLC's own RTP of the clip decodes with an error or two (ffmpeg's copy shows
// the same ones): the plugin's file may show those, and no others.
TEST(VlcFieldTest, WhatFfmpegCopiesIsDeliveredWithinAGopAndDecodesAsWell) {
    VlcRtsp vlc;
    ASSERT_TRUE(vlc.Start(MediaPath("long.mp4")));
    TempFolder folder;
    CatResult cat;
    std::thread run([&] {
        cat = RunCat({"--trans", "udp", "--option", "audio=0", "--option", "retries=0", "-o",
                      folder / "out.h264"},
                     vlc.Url());
    });
    const Finished copy = RunToEnd(
        {SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-rtsp_transport",
         "udp", "-i", vlc.Url(), "-an", "-c", "copy", "-f", "h264", folder / "copy.h264"},
        90s);
    run.join();
    const int copied = CountVideoPackets(folder / "copy.h264");
    ASSERT_GT(copied, 100) << copy.err;
    const int frames = std::atoi(cat.Field("frames").c_str());
    EXPECT_GE(frames, copied - 50 - 10) << cat.process.err;
    EXPECT_LE(frames, copied + 10);
    EXPECT_EQ(cat.TrackField("video", "codec"), "H264");
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_LE(lines(DecodeErrors(folder / "out.h264")), lines(DecodeErrors(folder / "copy.h264")))
        << DecodeErrors(folder / "out.h264");
    const std::string startErrors = "non-existing PPS";
    EXPECT_EQ(DecodeErrors(folder / "out.h264").find(startErrors), std::string::npos);
}

// VLC looping its clip sends an RTCP BYE at the end of every round: a live source restarting,
// not ending. Both paths ride it out the same way (a reconnection while retries are left), so a
// recording's length does not depend on low_latency: past the clip's 12 s, frames still come.
TEST(VlcFieldTest, ALoopingSourcesByeIsARestartOnBothPaths) {
    for (const char* options : {"", "low_latency=0"}) {
        SCOPED_TRACE(*options == 0 ? "own reader" : options);
        VlcRtsp vlc;
        ASSERT_TRUE(vlc.Start(MediaPath("long.mp4"), VlcRtsp::Play::kLooping));
        std::vector<std::string> args = {"--null",   "--trans", "udp",      "--duration",     "20",
                                         "--option", "audio=0", "--option", "retry_delay=100"};
        if (*options != 0) {
            args.insert(args.end(), {"--option", options});
        }
        const CatResult cat = RunCat(args, vlc.Url(), 90s);
        EXPECT_EQ(cat.Field("ended"), "duration") << cat.process.err;
        // 20 s at 25 fps, less what each round's restart costs.
        EXPECT_GT(std::atoi(cat.Field("frames").c_str()), 12 * 25 + 50) << cat.process.err;
    }
}

}  // namespace
}  // namespace sluice::avtest
