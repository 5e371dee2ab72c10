// Report.cpp - formatting of sluice-cat's progress and summary.
#include "Report.h"

#include <cstdio>

#include "Json.h"
#include "MediaNames.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {
namespace {

// "12.3" and the unit: one decimal is all a progress line needs.
std::string OneDecimal(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", value, unit);
    return text;
}

std::string TwoDecimals(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%s", value, unit);
    return text;
}

// "1 frame", "2 frames".
std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A span of zero or less gives a rate of 0 instead of a division. A summary whose run never
// streamed keeps elapsed at 0, and an infinity or NaN from it would not be valid JSON.
double PerSecond(double amount, double seconds) {
    return seconds > 0 ? amount / seconds : 0;
}

std::string FormatBitRate(double bitsPerSecond) {
    if (bitsPerSecond >= 1e6) {
        return OneDecimal(bitsPerSecond / 1e6, " Mbit/s");
    }
    return OneDecimal(bitsPerSecond / 1e3, " kbit/s");
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    // This first division already makes the value KiB, which is why the unit index starts at 0 and
    // plain bytes return earlier.
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // For 2097152 bytes the value enters as 2048, is divided once to 2 and prints as "2.0 MiB".
    // The second condition stops at the last unit, so anything larger stays in TiB with a bigger
    // number.
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    return OneDecimal(value, " ") + kUnits[unit];
}

std::string ProgressLine(const Stats& now, const Stats& before, double window, double elapsed) {
    const TrackTotals& n = now.totals;
    const TrackTotals& b = before.totals;
    // The counters are unsigned, so `before` must be the earlier snapshot of the same run;
    // swapped, the difference would wrap to a huge number. 250 frames after 225 over one second
    // give 25.0 fps.
    const double fps = PerSecond(static_cast<double>(n.frames - b.frames), window);
    const double bps = PerSecond(8.0 * static_cast<double>(n.bytes - b.bytes), window);
    return "frames " + std::to_string(n.frames) + "  key " + std::to_string(n.keyFrames) + "  " +
           FormatBytes(n.bytes) + "  " + OneDecimal(fps, " fps") + "  " + FormatBitRate(bps) +
           "  " + OneDecimal(elapsed, " s");
}

namespace {

// "  H264 video 320x240: 50 frames (5 key), 180.0 KiB, 3 left out"
std::string TrackLine(const TrackCount& track) {
    std::string line = "  " + track.id.Name();
    // A width of 0 means no size is known, so the line leaves it out instead of showing 0x0.
    if (track.width != 0) {
        line += " " + std::to_string(track.width) + "x" + std::to_string(track.height);
    }
    line += ": " + Counted(track.frames, "frame", "frames");
    if (track.id.kind == SLUICE_MEDIA_VIDEO) {
        line += " (" + std::to_string(track.keyFrames) + " key)";
    }
    line += ", " + FormatBytes(track.bytes);
    if (track.skipped != 0) {
        line += ", " + std::to_string(track.skipped) + " left out";
    }
    return line + "\n";
}

}  // namespace

std::string SummaryText(const Summary& s) {
    std::string text = "sluice-cat: " + s.url + ": ";
    // Without an end reason the totals and tracks were never filled in, so the error is all there
    // is to tell.
    if (s.reason == EndReason::kNone) {
        return text + s.error + "\n";  // failed before streaming
    }
    const TrackTotals& t = s.stats.totals;
    // These rates are averages over the whole run, where ProgressLine shows those of its last
    // window.
    text += Counted(t.frames, "frame", "frames") + " (" + std::to_string(t.keyFrames) + " key), " +
            FormatBytes(t.bytes) + " in " + TwoDecimals(s.elapsed, " s") + ", " +
            OneDecimal(PerSecond(static_cast<double>(t.frames), s.elapsed), " fps") + ", " +
            FormatBitRate(PerSecond(8.0 * static_cast<double>(t.bytes), s.elapsed));
    text += s.output.empty() ? ", written nowhere" : " to " + s.output + " (" + s.format + ")";
    if (s.replaced) {
        text += ", which replaced the file there before";
    }
    // Gaps and reconnects appear only when there were some; the JSON gives them even at zero.
    if (s.stats.gaps != 0) {
        text += ", " + Counted(s.stats.gaps, "sequence gap", "sequence gaps");
    }
    if (s.stats.reconnects != 0) {
        text += ", " + Counted(s.stats.reconnects, "reconnect", "reconnects");
    }
    text += "; ended: " + std::string(EndReasonText(s.reason));
    if (!s.error.empty()) {
        text += " (" + s.error + ")";
    }
    text += "\n";
    for (const TrackCount& track : s.stats.tracks) {
        text += TrackLine(track);
    }
    return text;
}

// The top-level keys are the same however the run ended, with null for a missing error or output,
// so a reader need not test for their presence. Numbers go in unformatted, without units.
std::string SummaryJson(const Summary& s) {
    const TrackTotals& t = s.stats.totals;
    tools::JsonObject json;
    json.Add("url", s.url)
        .Add("ended", s.reason == EndReason::kNone ? "not-started" : EndReasonKey(s.reason))
        .Add("exit_code", s.exitCode);
    if (s.error.empty()) {
        json.AddNull("error");
    } else {
        json.Add("error", s.error);
    }
    if (s.output.empty()) {
        json.AddNull("output");
    } else {
        json.Add("output", s.output);
    }
    json.Add("format", s.format)
        .Add("replaced", s.replaced)
        .Add("frames", t.frames)
        .Add("key_frames", t.keyFrames)
        .Add("bytes", t.bytes)
        .Add("sequence_gaps", s.stats.gaps)
        .Add("reconnects", s.stats.reconnects)
        .Add("elapsed_s", s.elapsed)
        .Add("fps", PerSecond(static_cast<double>(t.frames), s.elapsed))
        .Add("bitrate_bps", PerSecond(8.0 * static_cast<double>(t.bytes), s.elapsed));
    std::string tracks = "[";
    for (const TrackCount& track : s.stats.tracks) {
        tools::JsonObject row;
        row.Add("kind", tools::KindName(track.id.kind))
            .Add("stream", uint64_t{track.id.stream})
            .Add("codec", tools::CodecName(track.id.codec));
        // Unlike the text line, a video row keeps its size even when it is 0; other kinds have no
        // such keys.
        if (track.id.kind == SLUICE_MEDIA_VIDEO) {
            row.Add("width", uint64_t{track.width}).Add("height", uint64_t{track.height});
        }
        row.Add("frames", track.frames);
        if (track.id.kind == SLUICE_MEDIA_VIDEO) {
            row.Add("key_frames", track.keyFrames);
        }
        row.Add("bytes", track.bytes).Add("left_out", track.skipped);
        // The text starts as "[", so a length above 1 means a row is already there and a comma
        // must come first.
        tracks += (tracks.size() > 1 ? "," : "") + row.Text();
    }
    // Without tracks this closes to "[]", an empty array and not null.
    json.AddRaw("tracks", tracks + "]");
    return json.Text();
}

}  // namespace sluice::cat
