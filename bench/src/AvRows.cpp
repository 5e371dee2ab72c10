// AvRows.cpp - the rows of the cases that run real media: the av plugin per frame (7), memory
// per live stream (8), many cameras in one process (9), latency from the server to the
// callback (10), a recording's processor against ffmpeg's (11), and sluice-cat's start with the
// shipped config (in 5).
#include <cmath>
#include <string>

#include "Table.h"

namespace sluice_bench {
namespace {

// Turns the measured figures of the real-media cases into table rows, each with a baseline, a goal
// and a verdict where one applies. The row functions ask the TableBuilder for a figure by the
// benchmark's full registered name, so a benchmark's arguments, iterations and repetitions must
// match the strings here. AvRows adds cases 7 to 11 in order, while ToolStartRows stands apart and
// must be called on its own. A figure that was not measured travels through the arithmetic as NaN,
// which is why several verdicts test for it first.
const char* const kClipNames[] = {"MP4", "MPEG-TS"};

// The loop index is both the benchmark's clip argument and the index into kClipNames, so the two
// must keep the same order.
void PerFrameRows(TableBuilder& t) {
    for (int clip = 0; clip < 2; ++clip) {
        const std::string arg = "/clip:" + std::to_string(clip);
        const std::string plugin = "AvPerFrame/Plugin" + arg + "/manual_time";
        const std::string direct = "AvDirectLoop" + arg + "/manual_time";
        const std::string name = kClipNames[clip];
        // The limit is given twice: the number is what gets judged, the text is what gets shown.
        // Change both together.
        t.AddRatio("7 per frame, wall, " + name, t.Counter(plugin, "wall_ns"), "direct loop",
                   t.Counter(direct, "wall_ns"), Goal::kAtMost, 1.05, "<= 1.05");
        t.AddRatio("7 per frame, processor, " + name, t.Counter(plugin, "cpu_ns"), "direct loop",
                   t.Counter(direct, "cpu_ns"), Goal::kAtMost, 1.05, "<= 1.05");
        // FFmpeg allocates each packet it reads, on both sides alike; what the plugin adds is
        // the difference. The largest repetition counts.
        const Figure own = t.Counter(plugin, "allocs");
        const Figure base = t.Counter(direct, "allocs");
        // Takes the harshest pairing, the plugin's highest repetition against the loop's lowest.
        // With 3.002 and 3.000 the extra is 0.002 and the row says NO, even if the medians agree.
        const double extra = own.high - base.low;
        // The NaN test has to come first, because NaN < 0.0005 is false and an unmeasured case
        // would read as NO. The threshold is half of the last digit in the goal's 0.000, so
        // rounding noise passes, and so does a negative difference.
        t.Add({"7 heap allocations per frame above the loop's, " + name, Count(extra), "-",
               "direct loop", Count(base.median), SpreadText(base, Count), "-", "= 0.000",
               std::isnan(extra) ? "not run"
               : extra < 0.0005  ? "yes"
                                 : "NO"});
        // One figure serves two rows, so both compare the same plugin run: first with the plain
        // loop, then with the loop that probes. Neither has a goal.
        const Figure whole = t.Ns("AvPerFrame/PluginWhole" + arg + "/manual_time");
        t.AddRatio("7 . whole file once, opening included, " + name, whole, "direct loop",
                   t.Ns("AvDirectWhole" + arg + "/manual_time"), Goal::kNone, 0, "-");
        t.AddRatio("7 . whole file once, against a loop that probes, " + name, whole,
                   "probing loop", t.Ns("AvDirectWholeProbed" + arg + "/manual_time"), Goal::kNone,
                   0, "-");
        t.AddRatio("7 . per frame, the reader alone (no kit, no library), " + name,
                   t.Counter("AvReaderAlone" + arg + "/manual_time", "wall_ns"), "direct loop",
                   t.Counter(direct, "wall_ns"), Goal::kNone, 0, "-");
    }
    const Figure reference = t.Counter("AvPacketReference", "per_packet");
    // The per_packet counters are scaled by 1e9 before formatting, so 2e-7 is passed to Time as
    // 200.
    t.AddRatio("7 . Annex-B into a buffer, per video packet",
               t.Counter("AvConvertCopy", "per_packet"), "packet ref", reference, Goal::kNone, 0,
               "-", [](double s) { return Time(s * 1e9); });
    t.AddRatio("7 . h264_mp4toannexb, per video packet", t.Counter("AvConvertFilter", "per_packet"),
               "packet ref", reference, Goal::kNone, 0, "-",
               [](double s) { return Time(s * 1e9); });
}

}  // namespace

// Both rows divide by the same testsrc-only start, which keeps them comparable. Only the shipped
// config is held to a limit.
void ToolStartRows(TableBuilder& t) {
    const Figure alone = t.Ns("CatStartTestsrcOnly/manual_time");
    t.AddRatio("5 sluice-cat on testsrc, shipped config", t.Ns("CatStartShipped/manual_time"),
               "testsrc alone", alone, Goal::kAtMost, 1.5, "<= 1.50");
    t.AddRatio("5 . the same, FFmpeg part listed itself (as before)",
               t.Ns("CatStartFfmpegListed/manual_time"), "testsrc alone", alone, Goal::kNone, 0,
               "-");
}

namespace {

// Google Benchmark appends the iterations, repeats and manual_time parts from the registration.
// For MemoryTestsrc at 10 streams the result is
// "MemoryTestsrc/streams:10/iterations:1/repeats:3/manual_time".
std::string MemoryName(const char* kind, int streams) {
    return std::string(kind) + "/streams:" + std::to_string(streams) +
           "/iterations:1/repeats:3/manual_time";
}

void MemoryRows(TableBuilder& t) {
    struct Kind {
        const char* benchmark;
        const char* label;
        // The one stream count whose row is judged; the other counts are shown without a goal.
        int judgedAt;
        // In kilobytes, so 1536 is the 1.50 MB that the goal text shows.
        double limitKb;
        const char* goal;
    };
    const Kind kinds[] = {
        {"MemoryAvFile", "av, 1080p file at its pace", 100, 1536, "<= 1.50 MB"},
        {"MemoryTestsrc", "testsrc", 1000, 32, "<= 32.0 KB"},
    };
    for (const Kind& kind : kinds) {
        const Figure ten = t.Counter(MemoryName(kind.benchmark, 10), "kb_per_stream");
        double largest = kNotRun;
        for (int streams : {10, 100, 1000}) {
            const Figure kb = t.Counter(MemoryName(kind.benchmark, streams), "kb_per_stream");
            const bool judged = streams == kind.judgedAt;
            t.AddFigure("8 RSS per stream, " + std::string(kind.label) + ", " +
                            std::to_string(streams) + " streams",
                        kb, Kilobytes, judged ? Goal::kAtMost : Goal::kNone, kind.limitKb,
                        judged ? kind.goal : "-");
            // Ten streams are the baseline and stay out of the maximum. Since largest starts as
            // NaN, and comparing with NaN is false, the isnan test is what lets the first known
            // median in.
            if (streams > 10 && kb.Known() && (std::isnan(largest) || kb.median > largest)) {
                largest = kb.median;
            }
        }
        // Compared as std::string because == on two const char pointers would compare addresses,
        // not text.
        if (std::string(kind.benchmark) == "MemoryAvFile") {
            t.AddFigure("8 . RSS per stream, av, the same clip as MPEG-TS (probed), 100 streams",
                        t.Counter(MemoryName("MemoryAvTs", 100), "kb_per_stream"), Kilobytes,
                        Goal::kNone, 0, "-");
        }
        // Per stream with more streams against ten, where one-time costs weigh the most.
        const double growth = largest / ten.median;
        // With medians of 30 KB at 100 streams, 33 KB at 1000 and 40 KB at 10, growth is 33 / 40 =
        // 0.825 and passes. If only one of the larger counts was measured, that one alone decides.
        t.Add({"8 per stream at 100 and 1000 against at 10, " + std::string(kind.label),
               Kilobytes(largest), "-", "10 streams", Kilobytes(ten.median),
               SpreadText(ten, Kilobytes), Number(growth, 2), "<= 1.10 (no growth)",
               Verdict(growth, Goal::kAtMost, 1.1)});
    }
}

const char* const kCamerasPlugin =
    "ManyCamerasPlugin/low_latency:1/iterations:1/repeats:3/manual_time";
const char* const kCamerasThroughFfmpeg =
    "ManyCamerasPlugin/low_latency:0/iterations:1/repeats:3/manual_time";
const char* const kCamerasFfmpeg = "ManyCamerasFfmpeg/iterations:1/repeats:3/manual_time";

void ManyCameraRows(TableBuilder& t) {
    t.AddRatio("9 processor per stream, 200 RTSP/TCP in one process",
               t.Counter(kCamerasPlugin, "cpu_per_stream"), "ffmpeg -c copy each",
               t.Counter(kCamerasFfmpeg, "cpu_per_stream"), Goal::kAtMost, 1.1, "<= 1.10", Percent);
    const Figure gaps = t.Counter(kCamerasPlugin, "gaps");
    // Judged on the worst repetition, so one missing frame in a single run gives NO. Known() is
    // tested first because an unmeasured figure would fail the == 0 test and look like lost
    // frames.
    t.Add({"9 frames missing, 200 streams over 10 s (largest)", Number(gaps.high, 0), "-", "-", "-",
           "-", "-", "= 0",
           !gaps.Known()    ? "not run"
           : gaps.high == 0 ? "yes"
                            : "NO"});
    t.AddFigure("9 . frames a second per stream", t.Counter(kCamerasPlugin, "fps_per_stream"),
                Plain, Goal::kNone, 0, "-");
    t.AddFigure("9 . RSS per stream", t.Counter(kCamerasPlugin, "kb_per_stream"), Kilobytes,
                Goal::kNone, 0, "-");
    t.AddRatio("9 . processor per stream, low_latency=0 (FFmpeg's RTSP)",
               t.Counter(kCamerasThroughFfmpeg, "cpu_per_stream"), "ffmpeg -c copy each",
               t.Counter(kCamerasFfmpeg, "cpu_per_stream"), Goal::kNone, 0, "-", Percent);
    t.AddFigure("9 . RSS per stream, low_latency=0 (every stream probed)",
                t.Counter(kCamerasThroughFfmpeg, "kb_per_stream"), Kilobytes, Goal::kNone, 0, "-");
    t.AddRatio("9 . the server's processor share", t.Counter(kCamerasPlugin, "server_share"),
               "in ffmpeg's run", t.Counter(kCamerasFfmpeg, "server_share"), Goal::kNone, 0, "-",
               Percent);
}

// Indexed by the client argument, so the order must follow the Client enum in Latency.cpp.
// LatencyRows also relies on these positions: 0 is the plugin's default, 1 to 4 the other clients,
// 5 the floor.
const char* const kLatencyNames[] = {"the plugin (default)",
                                     "ffmpeg",
                                     "ffmpeg -fflags nobuffer",
                                     "GStreamer rtspsrc",
                                     "rtspsrc latency=0",
                                     "the floor (RTP at its marker)",
                                     "the plugin, low_latency=0 (FFmpeg's RTSP)"};

std::string LatencyName(int client, bool udp) {
    return "Latency/client:" + std::to_string(client) + "/udp:" + (udp ? "1" : "0") +
           "/iterations:1/repeats:3/manual_time";
}

void LatencyRows(TableBuilder& t) {
    for (const bool udp : {false, true}) {
        const std::string transport = udp ? "UDP" : "TCP";
        const Figure plugin = t.Counter(LatencyName(0, udp), "p50_us");
        // The best of the other clients at the median.
        int best = -1;
        // Stops at 4 to leave out the floor and the plugin's own low_latency=0 run. The best < 0
        // test accepts the first measured client and avoids a lookup for client -1; on a tie the
        // lower number stays.
        for (int client = 1; client <= 4; ++client) {
            const Figure f = t.Counter(LatencyName(client, udp), "p50_us");
            if (f.Known() &&
                (best < 0 || f.median < t.Counter(LatencyName(best, udp), "p50_us").median)) {
                best = client;
            }
        }
        const Figure bestFigure =
            best >= 0 ? t.Counter(LatencyName(best, udp), "p50_us") : Figure{};
        // Microseconds to milliseconds, as a difference and not a ratio: 12400 against 9900 gives
        // +2.5 ms, within the 5 ms limit. A negative value means the plugin was faster.
        const double over = (plugin.median - bestFigure.median) / 1e3;
        t.Add({"10 latency median, the plugin's default, " + transport, Microseconds(plugin.median),
               SpreadText(plugin, Microseconds),
               best >= 0 ? std::string("best: ") + kLatencyNames[best] : "-",
               Microseconds(bestFigure.median), SpreadText(bestFigure, Microseconds),
               Number(over, 1, true) + " ms", "<= +5 ms", Verdict(over, Goal::kAtMost, 5)});
        // Client 5 reads the RTP packets straight off the socket, so the difference is what the
        // plugin adds to the bare path.
        const Figure floor = t.Counter(LatencyName(5, udp), "p50_us");
        const double aboveFloor = (plugin.median - floor.median) / 1e3;
        t.Add({"10 latency median, the plugin's best setting, " + transport,
               Microseconds(plugin.median), SpreadText(plugin, Microseconds), "floor",
               Microseconds(floor.median), SpreadText(floor, Microseconds),
               Number(aboveFloor, 1, true) + " ms", "<= +1 ms (floor)",
               Verdict(aboveFloor, Goal::kAtMost, 1)});
        // The bound must equal the number of entries in kLatencyNames. The 99th percentile fills
        // the columns that hold the baseline in other rows.
        for (int client = 0; client < 7; ++client) {
            const std::string name = LatencyName(client, udp);
            const Figure p50 = t.Counter(name, "p50_us");
            const Figure p99 = t.Counter(name, "p99_us");
            t.Add({"10 . " + std::string(kLatencyNames[client]) + ", " + transport +
                       ": median; 99th percentile",
                   Microseconds(p50.median), SpreadText(p50, Microseconds), "99th percentile",
                   Microseconds(p99.median), SpreadText(p99, Microseconds), "-", "-", "-"});
        }
    }
}

}  // namespace

// These benchmarks report processor seconds as their manual time, so Ns gives processor time here,
// not wall time. AvRows already calls this function; a second call would add the row twice.
void RemuxRows(TableBuilder& t) {
    t.AddRatio("11 sluice-cat -o out.ts, processor, 30 s 1080p clip at rate=max",
               t.Ns("CatRemuxTs/iterations:3/manual_time"), "ffmpeg -c copy out.ts",
               t.Ns("FfmpegRemuxTs/iterations:3/manual_time"), Goal::kAtMost, 1.1, "<= 1.10");
}

void AvRows(TableBuilder& t) {
    PerFrameRows(t);
    MemoryRows(t);
    ManyCameraRows(t);
    LatencyRows(t);
    RemuxRows(t);
}

}  // namespace sluice_bench
