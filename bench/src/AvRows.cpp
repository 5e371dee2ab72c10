// AvRows.cpp - the rows of the cases that run real media: the av plugin per frame (7), memory
// per live stream (8), many cameras in one process (9), latency from the server to the
// callback (10), and sluice-cat's start with the shipped config (in 5).
#include <cmath>
#include <string>

#include "Table.h"

namespace sluice_bench {
namespace {

const char* const kClipNames[] = {"MP4", "MPEG-TS"};

void PerFrameRows(TableBuilder& t) {
    for (int clip = 0; clip < 2; ++clip) {
        const std::string arg = "/clip:" + std::to_string(clip);
        const std::string plugin = "AvPerFrame/Plugin" + arg + "/manual_time";
        const std::string direct = "AvDirectLoop" + arg + "/manual_time";
        const std::string name = kClipNames[clip];
        t.AddRatio("7 per frame, wall, " + name, t.Counter(plugin, "wall_ns"), "direct loop",
                   t.Counter(direct, "wall_ns"), Goal::kAtMost, 1.05, "<= 1.05");
        t.AddRatio("7 per frame, processor, " + name, t.Counter(plugin, "cpu_ns"), "direct loop",
                   t.Counter(direct, "cpu_ns"), Goal::kAtMost, 1.05, "<= 1.05");
        // FFmpeg allocates each packet it reads, on both sides alike; what the plugin adds is
        // the difference. The largest repetition counts.
        const Figure own = t.Counter(plugin, "allocs");
        const Figure base = t.Counter(direct, "allocs");
        const double extra = own.high - base.low;
        t.Add({"7 heap allocations per frame above the loop's, " + name, Count(extra), "-",
               "direct loop", Count(base.median), SpreadText(base, Count), "-", "= 0.000",
               std::isnan(extra) ? "not run"
               : extra < 0.0005  ? "yes"
                                 : "NO"});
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
    t.AddRatio("7 . Annex-B into a buffer, per video packet",
               t.Counter("AvConvertCopy", "per_packet"), "packet ref", reference, Goal::kNone, 0,
               "-", [](double s) { return Time(s * 1e9); });
    t.AddRatio("7 . h264_mp4toannexb, per video packet", t.Counter("AvConvertFilter", "per_packet"),
               "packet ref", reference, Goal::kNone, 0, "-",
               [](double s) { return Time(s * 1e9); });
}

}  // namespace

void AvRows(TableBuilder& t) {
    PerFrameRows(t);
}

}  // namespace sluice_bench
