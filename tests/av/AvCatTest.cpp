// sluice-cat's recordings, judged as a user judges them: ffprobe shows the source's streams with
// the source's frame counts and durations, ffmpeg decodes them without an error, and times start
// at 0 and keep rising across a reconnect. Sources: the GStreamer RTSP test server (a clip with
// audio, as a camera has it, and an endless live picture), the clip files, and an MPEG-TS clip
// served over HTTP from the middle of a GOP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "CatRun.h"
#include "HttpServer.h"
#include "RtspServer.h"
#include "TestPaths.h"

namespace sluice::avtest {
namespace {

using namespace std::chrono_literals;

// Writes a clip with ffmpeg, quietly and over whatever `path` held: `arguments` are its inputs
// and codecs.
Finished MakeClip(std::vector<std::string> arguments, const std::string& path) {
    arguments.insert(arguments.begin(),
                     {SLUICE_AV_FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    arguments.push_back(path);
    return RunToEnd(arguments, 60s);
}

// A file of the test's own beside the media, removed with the object.
class OutputFile {
public:
    OutputFile(const std::string& name, const std::string& extension)
        : m_path(std::string(SLUICE_AV_MEDIA_DIR) + "/../cat-" + name + "-" +
                 std::to_string(getpid()) + "." + extension) {}
    ~OutputFile() { unlink(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Per stream of `packets`: its presentation times rise from one packet to the next, and each
// rise is at most `largestStep` seconds. Gives the first time of each stream.
std::map<int, double> CheckTimesRise(const std::vector<PacketProbe>& packets, double largestStep) {
    std::map<int, double> first;
    std::map<int, double> last;
    for (size_t i = 0; i < packets.size(); ++i) {
        const PacketProbe& packet = packets[i];
        SCOPED_TRACE("packet " + std::to_string(i) + " of stream " + std::to_string(packet.stream));
        EXPECT_FALSE(std::isnan(packet.pts));
        if (last.count(packet.stream) != 0) {
            EXPECT_GT(packet.pts, last[packet.stream]);
            EXPECT_LE(packet.pts - last[packet.stream], largestStep);
        } else {
            first[packet.stream] = packet.pts;
        }
        last[packet.stream] = packet.pts;
    }
    return first;
}

// ---- Every format from the camera-like clip, over RTSP and from the file ----------------------

enum class Source { kRtspH264, kFileH264, kRtspH265, kFileH265 };

struct RecordingRow {
    const char* name;
    Source source;
    const char* extension;
    std::vector<std::string> streams;  // ffprobe's codec names, video first
};

void PrintTo(const RecordingRow& row, std::ostream* out) {
    *out << row.name;
}

bool IsContainer(const std::string& extension) {
    return extension == "ts" || extension == "mkv" || extension == "mp4";
}

class RecordingTest : public ::testing::TestWithParam<RecordingRow> {};

TEST_P(RecordingTest, ProbesWithTheSourcesStreamsAndCountsAndDecodes) {
    const RecordingRow& row = GetParam();
    const bool h265 = row.source == Source::kRtspH265 || row.source == Source::kFileH265;
    const std::string clip = MediaPath(h265 ? "h265.mp4" : "h264.mp4");
    RtspServer server;
    std::string url = "file:" + clip;
    // from_key=0: the plugin delivers all it reads, so every frame of the clip is the writer's
    // to place, and the counts are the clip's own.
    std::vector<std::string> args = {"--option", "from_key=0", "--option", "rate=max"};
    if (row.source == Source::kRtspH264 || row.source == Source::kRtspH265) {
        ASSERT_TRUE(server.Start());
        url = server.Url(h265 ? "/h265" : "/h264");
        args = {"--option", "from_key=0", "--trans", "tcp"};
    }
    OutputFile out(row.name, row.extension);
    args.insert(args.end(), {"-o", out.path()});
    const CatResult cat = RunCat(args, url);
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "end-of-stream");
    EXPECT_EQ(cat.Field("format"), row.extension);

    const FileProbe source = ProbeStreams(clip);
    const FileProbe written = ProbeStreams(out.path());
    ASSERT_EQ(written.streams.size(), row.streams.size()) << ReadWhole(out.path()).size();
    for (const std::string& codec : row.streams) {
        SCOPED_TRACE(codec);
        const std::string kind = codec == "aac" ? "audio" : "video";
        const StreamProbe* stream = written.Stream(kind);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->codec, codec);
        // What the source delivered of the track is all in the file.
        EXPECT_EQ(stream->packets, cat.TrackNumber(kind, "frames"));
        EXPECT_EQ(cat.TrackNumber(kind, "left_out"), 0);
        if (kind == "video") {
            EXPECT_EQ(stream->packets, 50);
        } else if (row.source == Source::kFileH264) {
            EXPECT_EQ(stream->packets, source.Stream("audio")->packets);
        } else {
            // GStreamer's server leaves out the encoder's priming frames at the ends.
            EXPECT_GE(stream->packets, source.Stream("audio")->packets - 3);
        }
    }
    EXPECT_EQ(DecodeErrors(out.path()), "");

    const std::vector<PacketProbe> packets = ProbePackets(out.path());
    ASSERT_FALSE(packets.empty());
    if (row.streams.front() != "aac") {
        EXPECT_TRUE(packets.front().key) << "video starts with a key frame";
    }
    if (!IsContainer(row.extension)) {
        return;  // an elementary stream carries no times of its own
    }
    EXPECT_NEAR(written.duration, source.duration, 0.1);
    const std::map<int, double> first = CheckTimesRise(packets, 0.05);
    double earliest = 1e9;
    for (const auto& [stream, time] : first) {
        earliest = std::min(earliest, time);
    }
    // Shown times start at 0. The file's AAC priming frame (decoded, not shown) lies its 1024
    // samples before, as ffmpeg -c copy writes it: below 0 in MP4 and Matroska, while MPEG-TS,
    // which has no time below 0, moves every track up by as much.
    EXPECT_GE(earliest, -0.0215) << "times start at 0";
    EXPECT_LE(earliest, 0.001) << "times start at 0";
    if (std::string(row.extension) != "ts") {
        EXPECT_NEAR(first.at(0), 0.0, 0.001) << "the video starts at 0";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordingTest,
    ::testing::Values(RecordingRow{"RtspToTs", Source::kRtspH264, "ts", {"h264", "aac"}},
                      RecordingRow{"RtspToMkv", Source::kRtspH264, "mkv", {"h264", "aac"}},
                      RecordingRow{"RtspToMp4", Source::kRtspH264, "mp4", {"h264", "aac"}},
                      RecordingRow{"RtspToH264", Source::kRtspH264, "h264", {"h264"}},
                      RecordingRow{"RtspToAac", Source::kRtspH264, "aac", {"aac"}},
                      RecordingRow{"FileToTs", Source::kFileH264, "ts", {"h264", "aac"}},
                      RecordingRow{"FileToMkv", Source::kFileH264, "mkv", {"h264", "aac"}},
                      RecordingRow{"FileToMp4", Source::kFileH264, "mp4", {"h264", "aac"}},
                      RecordingRow{"FileToH264", Source::kFileH264, "h264", {"h264"}},
                      RecordingRow{"FileToAac", Source::kFileH264, "aac", {"aac"}},
                      RecordingRow{"H265RtspToH265", Source::kRtspH265, "h265", {"hevc"}},
                      RecordingRow{"H265RtspToMkv", Source::kRtspH265, "mkv", {"hevc"}},
                      RecordingRow{"H265FileToMp4", Source::kFileH265, "mp4", {"hevc"}},
                      RecordingRow{"H265FileToTs", Source::kFileH265, "ts", {"hevc"}}),
    [](const ::testing::TestParamInfo<RecordingRow>& row) { return std::string(row.param.name); });

// ---- B-frames: decode order is not presentation order ---------------------------------------

class BFrameRecordingTest : public ::testing::TestWithParam<const char*> {};

// Frames carry presentation times only; the container needs decode times as well, rising, and
// never after a frame's own presentation time. Each picture keeps its time.
TEST_P(BFrameRecordingTest, EachPictureKeepsItsPresentationTime) {
    OutputFile clip("bframes-source", "mp4");
    const Finished made = MakeClip(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v", "libx264",
         "-preset", "ultrafast", "-bf", "3", "-b_strategy", "0", "-g", "25", "-pix_fmt", "yuv420p"},
        clip.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    OutputFile out("bframes", GetParam());
    const CatResult cat = RunCat({"--option", "rate=max", "-o", out.path()}, "file:" + clip.path());
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(DecodeErrors(out.path()), "");

    auto sortedTimes = [](const std::string& path) {
        std::vector<double> times;
        for (const PacketProbe& packet : ProbePackets(path)) {
            times.push_back(packet.pts);
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const std::vector<double> source = sortedTimes(clip.path());
    const std::vector<double> written = sortedTimes(out.path());
    ASSERT_EQ(written.size(), 75u);
    ASSERT_EQ(written.size(), source.size());
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(written[i] - written[0], source[i] - source[0], 0.001);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BFrameRecordingTest, ::testing::Values("ts", "mkv", "mp4"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

// ---- G.711 audio, as many cameras send it -------------------------------------------------------

// Matroska holds G.711; MPEG-TS and MP4 cannot, and say so before a byte is written, naming the
// source's tracks and the container that would do.
TEST(G711RecordingTest, MatroskaHoldsItAndTheOthersRefuseNamingTheTracks) {
    OutputFile clip("g711-source", "mkv");
    const Finished made =
        MakeClip({"-f",   "lavfi",     "-i",      "testsrc2=size=320x240:rate=25:duration=2",
                  "-f",   "lavfi",     "-i",      "sine=sample_rate=8000:duration=2",
                  "-c:v", "libx264",   "-preset", "ultrafast",
                  "-bf",  "0",         "-g",      "10",
                  "-c:a", "pcm_mulaw", "-ar",     "8000",
                  "-ac",  "1"},
                 clip.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string url = "file:" + clip.path();

    OutputFile mkv("g711", "mkv");
    const CatResult played = RunCat({"--option", "rate=max", "-o", mkv.path()}, url);
    ASSERT_EQ(played.process.exitCode, 0) << played.process.err;
    const FileProbe written = ProbeStreams(mkv.path());
    const FileProbe source = ProbeStreams(clip.path());
    ASSERT_NE(written.Stream("audio"), nullptr);
    EXPECT_EQ(written.Stream("audio")->codec, "pcm_mulaw");
    EXPECT_EQ(written.Stream("audio")->packets, source.Stream("audio")->packets);
    EXPECT_EQ(written.Stream("video")->packets, 50);
    EXPECT_NEAR(written.duration, source.duration, 0.1);
    EXPECT_EQ(DecodeErrors(mkv.path()), "");

    for (const char* extension : {"mp4", "ts"}) {
        SCOPED_TRACE(extension);
        OutputFile out("g711", extension);
        const CatResult refused = RunCat({"--option", "rate=max", "-o", out.path()}, url);
        EXPECT_EQ(refused.process.exitCode, 2);
        EXPECT_EQ(refused.Field("ended"), "format-refused");
        const std::string error = refused.Field("error");
        EXPECT_NE(
            error.find("cannot hold PCMU audio; the source has H264 video, PCMU audio. .mkv can; "
                       "--option audio=0 leaves the audio out"),
            std::string::npos)
            << error;
        EXPECT_NE(access(out.path().c_str(), F_OK), 0) << "no file is left behind";
        // As the message says: without the audio, the recording goes on.
        const CatResult video =
            RunCat({"--option", "rate=max", "--option", "audio=0", "-o", out.path()}, url);
        EXPECT_EQ(video.process.exitCode, 0) << video.process.err;
        EXPECT_EQ(DecodeErrors(out.path()), "");
    }
}

// ---- Two audio streams ---------------------------------------------------------------------

// With every audio stream delivered (audio=all), each is a track of its own: a container gets
// both, in the source's order; an elementary stream the first to deliver a frame, alone; and
// the summary counts each apart.
TEST(StreamsRecordingTest, EachDeliveredStreamIsATrackOfItsOwn) {
    OutputFile clip("two-audio-source", "mkv");
    const Finished made =
        MakeClip({"-f",      "lavfi",     "-i",   "testsrc2=size=320x240:rate=25:duration=2",
                  "-f",      "lavfi",     "-i",   "sine=frequency=440:sample_rate=48000:duration=2",
                  "-f",      "lavfi",     "-i",   "sine=frequency=880:sample_rate=44100:duration=2",
                  "-map",    "0",         "-map", "1",
                  "-map",    "2",         "-c:v", "libx264",
                  "-preset", "ultrafast", "-bf",  "0",
                  "-g",      "10",        "-c:a", "aac"},
                 clip.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const FileProbe source = ProbeStreams(clip.path());
    ASSERT_EQ(source.streams.size(), 3u);
    const std::vector<std::string> args = {"--option",   "audio=all", "--option",
                                           "from_key=0", "--option",  "rate=max"};

    OutputFile mkv("two-audio", "mkv");
    std::vector<std::string> toMkv = args;
    toMkv.insert(toMkv.end(), {"-o", mkv.path()});
    const CatResult muxed = RunCat(toMkv, "file:" + clip.path());
    ASSERT_EQ(muxed.process.exitCode, 0) << muxed.process.err;
    const FileProbe written = ProbeStreams(mkv.path());
    ASSERT_EQ(written.streams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written.streams[i].codec, source.streams[i].codec);
        EXPECT_EQ(written.streams[i].packets, source.streams[i].packets);
    }
    EXPECT_EQ(muxed.TrackNumber("audio", "frames", 2), source.streams[2].packets);
    EXPECT_EQ(DecodeErrors(mkv.path()), "");

    OutputFile aac("two-audio", "aac");
    std::vector<std::string> toAac = args;
    toAac.insert(toAac.end(), {"-o", aac.path()});
    const CatResult alone = RunCat(toAac, "file:" + clip.path());
    ASSERT_EQ(alone.process.exitCode, 0) << alone.process.err;
    const FileProbe first = ProbeStreams(aac.path());
    ASSERT_EQ(first.streams.size(), 1u);
    // The one whose frame came first is written whole, the other left out whole.
    const int taken = alone.TrackNumber("audio", "frames", 1) > 0 ? 1 : 2;
    const int other = 3 - taken;
    EXPECT_EQ(first.streams[0].packets, source.streams[taken].packets);
    EXPECT_EQ(alone.TrackNumber("audio", "frames", taken), source.streams[taken].packets);
    EXPECT_EQ(alone.TrackNumber("audio", "left_out", taken), 0);
    EXPECT_EQ(alone.TrackNumber("audio", "frames", other), 0);
    EXPECT_EQ(alone.TrackNumber("audio", "left_out", other), source.streams[other].packets);
    EXPECT_EQ(DecodeErrors(aac.path()), "");
}

// ---- A live stream joined in the middle of a GOP ------------------------------------------------

// An endless-looking live source: an MPEG-TS clip with audio over HTTP, its first bytes cut off so
// that the stream starts between two key frames, as a camera joined at any moment does.
class MidGopSource {
public:
    bool Start() {
        const std::string clip = m_clip.path();
        const Finished made = MakeClip({"-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc2=size=320x240:rate=25:duration=8",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=8",
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-g",
                                        "25",
                                        "-keyint_min",
                                        "25",
                                        "-sc_threshold",
                                        "0",
                                        "-bf",
                                        "0",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-c:a",
                                        "aac",
                                        "-f",
                                        "mpegts"},
                                       clip);
        if (made.exitCode != 0) {
            ADD_FAILURE() << made.err;
            return false;
        }
        const std::string whole = ReadWhole(clip);
        // A tenth in, on a TS packet's boundary: a third of the way into the second GOP.
        const size_t cut = whole.size() / 10 / 188 * 188;
        m_server.Add("/live.ts", HttpServer::File("video/mp2t", whole.substr(cut)));
        return m_server.Start();
    }
    std::string Url() const { return m_server.Url("/live.ts"); }

private:
    OutputFile m_clip{"midgop-source", "ts"};
    HttpServer m_server;
};

struct JoinRow {
    const char* name;
    const char* extension;
    const char* frames;
    std::vector<std::string> streams;
    // The plugin delivers the frames before the first key frame too, and the writer leaves them
    // out; otherwise the plugin starts the run at the key frame itself.
    bool everyFrame;
};

void PrintTo(const JoinRow& row, std::ostream* out) {
    *out << row.name;
}

class MidGopTest : public ::testing::TestWithParam<JoinRow> {};

// "-o out.h264 --frames 50" gives 50 frames, starting with a key frame, video alone; a container
// starts its video at the key frame too, with the audio beside it from there.
TEST_P(MidGopTest, TheRecordingStartsAtAKeyFrameWithExactlyTheFramesAsked) {
    const JoinRow& row = GetParam();
    MidGopSource source;
    ASSERT_TRUE(source.Start());
    OutputFile out(row.name, row.extension);
    std::vector<std::string> args = {"--frames", row.frames, "-o", out.path()};
    if (row.everyFrame) {
        args.insert(args.end(), {"--option", "from_key=0"});
    }
    const CatResult cat = RunCat(args, source.Url());
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    EXPECT_EQ(cat.Field("ended"), "frame-limit");
    EXPECT_EQ(cat.Field("frames"), row.frames);

    const FileProbe written = ProbeStreams(out.path());
    ASSERT_EQ(written.streams.size(), row.streams.size());
    int packets = 0;
    for (size_t i = 0; i < row.streams.size(); ++i) {
        EXPECT_EQ(written.streams[i].codec == "aac" ? "aac" : "h264", written.streams[i].codec);
        packets += written.streams[i].packets;
    }
    EXPECT_EQ(std::to_string(packets), row.frames);
    EXPECT_EQ(DecodeErrors(out.path()), "");
    const std::vector<PacketProbe> all = ProbePackets(out.path());
    std::map<std::string, PacketProbe> first;
    for (const PacketProbe& packet : all) {
        first.emplace(written.streams.at(packet.stream).type, packet);
    }
    ASSERT_EQ(first.count("video"), 1u);
    EXPECT_TRUE(first.at("video").key) << "the first video frame is a key frame";
    if (first.count("audio") != 0) {
        // The tracks start together: no audio from before the picture, which had to wait (an
        // audio frame that the source sent after the key frame may be a little older).
        EXPECT_NEAR(first.at("audio").pts, first.at("video").pts, 0.1);
        if (row.everyFrame) {
            EXPECT_GE(first.at("audio").pts, first.at("video").pts - 0.025);
        }
        EXPECT_NEAR(std::min(first.at("audio").pts, first.at("video").pts), 0.0, 0.001);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MidGopTest,
    ::testing::Values(JoinRow{"H264", "h264", "50", {"h264"}, false},
                      JoinRow{"Ts", "ts", "150", {"h264", "aac"}, false},
                      JoinRow{"EveryFrameToH264", "h264", "50", {"h264"}, true},
                      JoinRow{"EveryFrameToTs", "ts", "150", {"h264", "aac"}, true},
                      JoinRow{"EveryFrameToMp4", "mp4", "150", {"h264", "aac"}, true}),
    [](const ::testing::TestParamInfo<JoinRow>& row) { return std::string(row.param.name); });

TEST(LiveRecordingTest, FiftyFramesOfALiveRtspStreamAreFiftyFramesFromAKeyFrame) {
    RtspServer server;
    ASSERT_TRUE(server.Start());
    OutputFile out("live", "h264");
    const CatResult cat = RunCat({"--frames", "50", "-o", out.path()}, server.Url("/live"));
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    const FileProbe written = ProbeStreams(out.path());
    ASSERT_EQ(written.streams.size(), 1u);
    EXPECT_EQ(written.streams[0].packets, 50);
    const std::vector<PacketProbe> packets = ProbePackets(out.path());
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().key);
    EXPECT_EQ(DecodeErrors(out.path()), "");
}

// ---- A reconnect mid-recording ------------------------------------------------------------------

class ReconnectRecordingTest : public ::testing::TestWithParam<const char*> {};

// The server dies and comes back: the file goes on where it was, its times rising by one frame
// across the gap, and decodes without an error.
// Through FFmpeg ("-ffmpeg"), the frame it held when the server went is cut short: it is
// dropped, not written torn.
TEST_P(ReconnectRecordingTest, TimesKeepRisingAcrossTheReconnect) {
    const std::string param = GetParam();
    const bool ffmpeg = param.size() > 7 && param.substr(param.size() - 7) == "-ffmpeg";
    RtspServer server;
    ASSERT_TRUE(server.Start());
    OutputFile out("reconnect", ffmpeg ? param.substr(0, param.size() - 7) : param);
    CatChild cat;
    std::vector<std::string> args = {"--trans",  "tcp",
                                     "--option", "retries=40",
                                     "--option", "retry_delay=100",
                                     "--option", "retry_delay_max=250",
                                     "--frames", "150",
                                     "-o",       out.path()};
    if (ffmpeg) {
        args.insert(args.begin(), {"--option", "low_latency=0"});
    }
    ASSERT_TRUE(cat.Start(args, server.Url("/live")));
    ASSERT_TRUE(CatChild::WaitForData(out.path(), 20s));
    server.Kill();
    ASSERT_TRUE(server.Start(server.Port()));
    const CatResult result = cat.Finish(60s);
    ASSERT_EQ(result.process.exitCode, 0) << result.process.out;
    EXPECT_EQ(result.Field("frames"), "150");
    EXPECT_NE(result.Field("reconnects"), "0");

    const FileProbe written = ProbeStreams(out.path());
    ASSERT_EQ(written.streams.size(), 1u);
    EXPECT_EQ(written.streams[0].packets, 150);
    EXPECT_NEAR(written.duration, 150 * 0.04, 0.1);
    // 25 fps: 40 ms from frame to frame, the one across the gap included.
    const std::map<int, double> first = CheckTimesRise(ProbePackets(out.path()), 0.041);
    EXPECT_NEAR(first.at(0), 0.0, 0.001);
    EXPECT_EQ(DecodeErrors(out.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, ReconnectRecordingTest,
                         ::testing::Values("ts", "mkv", "mp4", "mkv-ffmpeg"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Ended by a signal, or cut by a crash
// --------------------------------------------------------

struct StopRow {
    const char* name;
    const char* extension;
    int signal;
    int exitCode;  // -1: killed, no summary
};

void PrintTo(const StopRow& row, std::ostream* out) {
    *out << row.name;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the whole fragments of a fragmented MP4 end, and how many there are: a kill can land in
// the middle of a write, so the end of the file may be part of a box. Walks the top-level boxes
// (ftyp, moov, then moof and mdat pairs) and keeps those that are whole, less a moof whose mdat
// did not follow.
size_t WholeFragmentsEnd(const std::string& bytes, int* fragments) {
    const auto byte = [&](size_t at) {
        return static_cast<uint64_t>(static_cast<uint8_t>(bytes[at]));
    };
    size_t kept = 0;
    size_t lastMoof = std::string::npos;
    *fragments = 0;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::string type = bytes.substr(at + 4, 4);
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (size_t i = 0; i < 8; ++i) {
                size = size << 8 | byte(at + 8 + i);
            }
        }
        if (size < 8 || size > bytes.size() - at) {
            break;  // the box the kill cut
        }
        if (type == "mdat" && lastMoof != std::string::npos) {
            ++*fragments;
        }
        lastMoof = type == "moof" ? at : std::string::npos;
        at += size;
        kept = at;
    }
    return lastMoof != std::string::npos ? lastMoof : kept;
}

// A copy of the fragmented MP4 at `path` that ends after its last whole fragment.
std::string WholeFragmentsOf(const std::string& path) {
    const std::string bytes = FileBytes(path);
    int fragments = 0;
    const size_t end = WholeFragmentsEnd(bytes, &fragments);
    const std::string copy = path + ".whole.mp4";
    std::ofstream(copy, std::ios::binary) << bytes.substr(0, end);
    return copy;
}

// True once the fragmented MP4 at `path` holds a whole fragment, within `timeout`: its header
// alone is written at the start, before any frame.
bool WaitForFragment(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int fragments = 0;
        WholeFragmentsEnd(FileBytes(path), &fragments);
        if (fragments > 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a file
    }
}

class StoppedRecordingTest : public ::testing::TestWithParam<StopRow> {};

// Ctrl-C and SIGTERM stop cleanly: the container is ended and holds every frame counted. Killed
// outright, a fragmented MP4 still plays up to its last fragment.
TEST_P(StoppedRecordingTest, TheFileStillPlays) {
    const StopRow& row = GetParam();
    OutputFile out(row.name, row.extension);
    CatChild cat;
    ASSERT_TRUE(
        cat.Start({"--option", "loop=1", "-o", out.path()}, "file:" + MediaPath("h264.mp4")));
    ASSERT_TRUE(CatChild::WaitForData(out.path(), 20s));
    if (row.exitCode == -1) {
        // A kill ends the file where it stands: wait until it holds a fragment to play.
        ASSERT_TRUE(WaitForFragment(out.path(), 20s));
    }
    cat.Signal(row.signal);
    const CatResult result = cat.Finish(30s);
    EXPECT_EQ(result.process.exitCode, row.exitCode);

    const FileProbe written = ProbeStreams(out.path());
    ASSERT_EQ(written.streams.size(), 2u);
    EXPECT_GT(written.Stream("video")->packets, 0);
    if (row.exitCode != -1) {
        EXPECT_EQ(result.Field("ended"), row.signal == SIGTERM ? "terminated" : "interrupted");
        EXPECT_EQ(written.Stream("video")->packets, result.TrackNumber("video", "frames"));
        EXPECT_EQ(written.Stream("audio")->packets, result.TrackNumber("audio", "frames"));
        EXPECT_EQ(DecodeErrors(out.path()), "");
    } else {
        // Killed: everything up to the fragment the kill cut plays cleanly.
        const std::string whole = WholeFragmentsOf(out.path());
        EXPECT_GT(ProbeStreams(whole).Stream("video")->packets, 0);
        EXPECT_EQ(DecodeErrors(whole), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRecordingTest,
                         ::testing::Values(StopRow{"InterruptedMp4", "mp4", SIGINT, 130},
                                           StopRow{"TerminatedMkv", "mkv", SIGTERM, 143},
                                           StopRow{"TerminatedTs", "ts", SIGTERM, 143},
                                           StopRow{"KilledMp4", "mp4", SIGKILL, -1}),
                         [](const ::testing::TestParamInfo<StopRow>& row) {
                             return std::string(row.param.name);
                         });

// ---- As ffmpeg -c copy writes it ------------------------------------------------------------

// The AAC priming packet (1024 samples before 0, which FFmpeg marks to discard) is kept: the
// .aac file is ffmpeg's stream copy byte for byte.
TEST(CopyLikeFfmpegTest, AnAacFileIsFfmpegsCopyByteForByte) {
    OutputFile ours("copy-ours", "aac");
    OutputFile theirs("copy-theirs", "aac");
    const std::string clip = MediaPath("h264.mp4");
    const CatResult cat = RunCat({"--option", "rate=max", "-o", ours.path()}, "file:" + clip);
    ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
    const Finished made =
        MakeClip({"-i", clip, "-map", "0:a", "-c", "copy", "-f", "adts"}, theirs.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = ReadWhole(ours.path());
    EXPECT_EQ(bytes.size(), ReadWhole(theirs.path()).size());
    EXPECT_TRUE(bytes == ReadWhole(theirs.path())) << "the files differ";
}

// A B-frame source with AAC: the pictures start at 0 though they decode before, the audio's
// first shown frame at 0 beside them, and each track starts where ffmpeg's stream copy into the
// same container (fragmented MP4 as sluice-cat writes it) starts it.
TEST(CopyLikeFfmpegTest, ABFrameRemuxStartsWhereFfmpegsCopyStarts) {
    OutputFile clip("bframes-audio-source", "mp4");
    const Finished made = MakeClip(
        {"-f",       "lavfi",   "-i",      "testsrc2=size=320x240:rate=25:duration=2",
         "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=2",
         "-c:v",     "libx264", "-preset", "ultrafast",
         "-bf",      "2",       "-g",      "25",
         "-pix_fmt", "yuv420p", "-c:a",    "aac",
         "-b:a",     "64k"},
        clip.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto starts = [](const std::string& path) {
        const Finished probe = RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-show_entries",
                                         "stream=codec_type,start_time", "-of", "csv=p=0", path},
                                        60s);
        return probe.out;
    };
    const std::map<std::string, std::vector<std::string>> copyFlags = {
        {"mp4", {"-movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof"}},
        {"mkv", {}},
    };
    for (const auto& [extension, flags] : copyFlags) {
        SCOPED_TRACE(extension);
        OutputFile ours("bframes-ours", extension);
        OutputFile theirs("bframes-theirs", extension);
        const CatResult cat =
            RunCat({"--option", "rate=max", "-o", ours.path()}, "file:" + clip.path());
        ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
        EXPECT_EQ(DecodeErrors(ours.path()), "");
        std::vector<std::string> copy = {"-i", clip.path(), "-c", "copy"};
        copy.insert(copy.end(), flags.begin(), flags.end());
        ASSERT_EQ(MakeClip(copy, theirs.path()).exitCode, 0);
        const std::string shown = starts(ours.path());
        EXPECT_NE(shown.find("video,0.000000"), std::string::npos) << shown;
        if (extension == "mp4") {
            EXPECT_EQ(shown, starts(theirs.path()));
        }
        // The first audio frame after the priming one shows at 0, with the first picture.
        bool primingSeen = false;
        for (const PacketProbe& packet : ProbePackets(ours.path())) {
            if (packet.stream == 1 && packet.pts < 0) {
                EXPECT_NEAR(packet.pts, -1024.0 / 48000, 0.001);
                primingSeen = true;
            } else if (packet.stream == 1) {
                EXPECT_NEAR(packet.pts, 0.0, 0.001);
                break;
            }
        }
        EXPECT_TRUE(primingSeen);
    }
}

// Opus, which ffmpeg -c copy writes into all three, goes into all three.
TEST(CopyLikeFfmpegTest, OpusGoesIntoEveryContainer) {
    OutputFile clip("opus-source", "mkv");
    const Finished made = MakeClip(
        {"-f",       "lavfi",   "-i",      "testsrc2=size=320x240:rate=25:duration=2",
         "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=2",
         "-c:v",     "libx264", "-preset", "ultrafast",
         "-g",       "10",      "-bf",     "0",
         "-pix_fmt", "yuv420p", "-c:a",    "libopus",
         "-b:a",     "64k"},
        clip.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char* extension : {"ts", "mkv", "mp4"}) {
        SCOPED_TRACE(extension);
        OutputFile out("opus", extension);
        const CatResult cat =
            RunCat({"--option", "rate=max", "-o", out.path()}, "file:" + clip.path());
        ASSERT_EQ(cat.process.exitCode, 0) << cat.process.err;
        const FileProbe written = ProbeStreams(out.path());
        ASSERT_NE(written.Stream("audio"), nullptr);
        EXPECT_EQ(written.Stream("audio")->codec, "opus");
        EXPECT_EQ(written.Stream("audio")->packets, cat.TrackNumber("audio", "frames"));
        EXPECT_EQ(DecodeErrors(out.path()), "");
    }
}

// ---- A failed run leaves the user's file alone ----------------------------------------------

// A missing input and a server that does not answer: the run fails before a frame, and the file
// it was to write holds what it held, with its mode, in every format.
TEST(FailedRecordingTest, LeavesTheFileThatWasThereAsItWas) {
    // Port 9 (discard) on loopback: no server there, the connection is refused.
    const struct {
        const char* name;
        const char* extension;
        std::vector<std::string> args;
        std::string url;
        int exitCode;
    } rows[] = {
        {"missing input", "ts", {}, "file:" + MediaPath("nothere.mp4"), 1},
        {"missing input", "h264", {}, "file:" + MediaPath("nothere.mp4"), 1},
        {"missing input", "bin", {}, "file:" + MediaPath("nothere.mp4"), 1},
        {"no answer", "mkv", {"--option", "retries=0"}, "rtsp://127.0.0.1:9/stream", 1},
        {"no answer", "mp4", {"--option", "retries=0"}, "rtsp://127.0.0.1:9/stream", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " into ." + row.extension);
        OutputFile out("precious", row.extension);
        { std::ofstream(out.path()) << "precious\n"; }
        chmod(out.path().c_str(), 0640);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", out.path()});
        const CatResult cat = RunCat(args, row.url);
        EXPECT_EQ(cat.process.exitCode, row.exitCode) << cat.process.err;
        EXPECT_EQ(ReadWhole(out.path()), "precious\n");
        struct stat info;
        ASSERT_EQ(stat(out.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

// ---- Killed at any moment: all but about the last second stays -----------------------------

struct KillRow {
    const char* name;
    const char* extension;
    std::vector<std::string> args;  // the source's options
    bool container;                 // the first second is held back to learn the tracks
};

void PrintTo(const KillRow& row, std::ostream* out) {
    *out << row.name;
}

// The latest presentation time among the frames ffprobe reads from `path` (`format` forces a
// demuxer: an elementary stream has no times, so its frames are counted at 25 fps); -1 for none.
double LastTime(const std::string& path, const std::string& format) {
    std::vector<std::string> args = {SLUICE_AV_FFPROBE, "-v", "error"};
    if (!format.empty()) {
        args.insert(args.end(), {"-f", format});
    }
    args.insert(args.end(), {"-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    const Finished probe = RunToEnd(args, 60s);
    double last = -1;
    int packets = 0;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);) {
        ++packets;
        if (line.rfind("N/A", 0) != 0 && !line.empty()) {
            last = std::max(last, std::stod(line));
        } else {
            last = std::max(last, 0.0);  // ADTS's first packet, alone in the file, has no time
        }
    }
    return format == "h264" ? (packets - 1) * 0.04 : last;
}

class KilledRecordingTest : public ::testing::TestWithParam<KillRow> {};

// SIGKILL at random moments, one of them within the first second, on a file played at its own
// pace as a camera sends: each file probes and decodes without an error, and holds the frames
// up to about a second before the kill. Nothing is on disk yet only while the first second is
// held back (or, elementary, before the first frame).
TEST_P(KilledRecordingTest, KeepsAllButAboutTheLastSecond) {
    const KillRow& row = GetParam();
    std::mt19937 random(std::random_device{}());
    const double moments[] = {std::uniform_real_distribution<double>(0.2, 0.9)(random),
                              std::uniform_real_distribution<double>(1.0, 2.4)(random),
                              std::uniform_real_distribution<double>(2.4, 4.5)(random)};
    for (const double moment : moments) {
        SCOPED_TRACE("killed " + std::to_string(moment) + " s after the first bytes could come");
        OutputFile out(std::string("killed-") + row.name, row.extension);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"-o", out.path()});
        CatChild cat;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(cat.Start(args, "file:" + MediaPath("long.mp4")));
        // The first bytes mark the media's time: 0 for an elementary stream, the end of the
        // held second for a container. Polled finely, as the kill's moment counts from there.
        std::optional<std::chrono::steady_clock::time_point> firstBytes;
        const auto killAt = started + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::duration<double>(moment + 0.3));
        while (std::chrono::steady_clock::now() < killAt) {
            struct stat info;
            if (!firstBytes && stat(out.path().c_str(), &info) == 0 && info.st_size > 0) {
                firstBytes = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(2ms);
        }
        cat.Signal(SIGKILL);
        cat.Finish(30s);
        const auto killed = std::chrono::steady_clock::now();
        struct stat info;
        if (!firstBytes) {
            // Nothing written: the kill came before there was anything to write.
            EXPECT_TRUE(stat(out.path().c_str(), &info) != 0 || info.st_size == 0);
            EXPECT_LT(moment, row.container ? 1.5 : 0.9) << "no bytes for too long";
            continue;
        }
        const double sinceBytes = std::chrono::duration<double>(killed - *firstBytes).count();
        const double mediaAtKill = sinceBytes + (row.container ? 1.0 : 0.0);
        EXPECT_EQ(DecodeErrors(out.path()), "");
        const std::string extension = row.extension;
        const std::string format = extension == "bin" || extension == "h264" ? "h264" : "";
        const double last = LastTime(out.path(), format);
        EXPECT_GE(last, mediaAtKill - 1.0 - 0.3)
            << "the file ends " << mediaAtKill - last << " s before the kill";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KilledRecordingTest,
    ::testing::Values(KillRow{"Mp4", "mp4", {}, true}, KillRow{"Mkv", "mkv", {}, true},
                      KillRow{"Ts", "ts", {}, true}, KillRow{"H264", "h264", {}, false},
                      KillRow{"Aac", "aac", {}, false},
                      KillRow{"Raw", "bin", {"--option", "audio=0"}, false}),
    [](const ::testing::TestParamInfo<KillRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sluice::avtest
