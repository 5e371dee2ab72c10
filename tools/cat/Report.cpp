// Report.cpp - formatting of sluice-cat's progress and summary.
#include "Report.h"

#include <cstdio>

#include "Json.h"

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

double PerSecond(double amount, double seconds) {
    return seconds > 0 ? amount / seconds : 0;
}

std::string FormatBitRate(double bitsPerSecond) {
    if (bitsPerSecond >= 1e6) {
        return OneDecimal(bitsPerSecond / 1e6, " Mbit/s");
    }
    return OneDecimal(bitsPerSecond / 1e3, " kbit/s");
}

std::string FourCc(uint32_t codec) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((codec >> (8 * i)) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    return OneDecimal(value, " ") + kUnits[unit];
}

std::string ProgressLine(const Stats& now, const Stats& before, double window, double elapsed) {
    const double fps = PerSecond(static_cast<double>(now.frames - before.frames), window);
    const double bps = PerSecond(8.0 * static_cast<double>(now.bytes - before.bytes), window);
    return "frames " + std::to_string(now.frames) + "  key " + std::to_string(now.keyFrames) +
           "  " + FormatBytes(now.bytes) + "  " + OneDecimal(fps, " fps") + "  " +
           FormatBitRate(bps) + "  " + OneDecimal(elapsed, " s");
}

std::string SummaryText(const Summary& s) {
    std::string text = "sluice-cat: " + s.url + ": ";
    if (s.reason == EndReason::kNone) {
        return text + s.error + "\n";  // failed before streaming
    }
    const Stats& st = s.stats;
    text += std::to_string(st.frames) + " frames (" + std::to_string(st.keyFrames) + " key), " +
            FormatBytes(st.bytes) + " in " + TwoDecimals(s.elapsed, " s") + ", " +
            OneDecimal(PerSecond(static_cast<double>(st.frames), s.elapsed), " fps") + ", " +
            FormatBitRate(PerSecond(8.0 * static_cast<double>(st.bytes), s.elapsed));
    if (st.codec != 0) {
        text += ", " + FourCc(st.codec);
    }
    if (st.width != 0) {
        text += " " + std::to_string(st.width) + "x" + std::to_string(st.height);
    }
    if (st.gaps != 0) {
        text += ", " + std::to_string(st.gaps) + " sequence gaps";
    }
    if (st.reconnects != 0) {
        text += ", " + std::to_string(st.reconnects) + " reconnects";
    }
    text += "; ended: " + std::string(EndReasonText(s.reason));
    if (!s.error.empty()) {
        text += " (" + s.error + ")";
    }
    return text + "\n";
}

std::string SummaryJson(const Summary& s) {
    const Stats& st = s.stats;
    tools::JsonObject json;
    json.Add("url", s.url)
        .Add("ended", s.reason == EndReason::kNone ? "not-started" : EndReasonKey(s.reason))
        .Add("exit_code", s.exitCode);
    if (s.error.empty()) {
        json.AddNull("error");
    } else {
        json.Add("error", s.error);
    }
    json.Add("frames", st.frames)
        .Add("key_frames", st.keyFrames)
        .Add("bytes", st.bytes)
        .Add("sequence_gaps", st.gaps)
        .Add("reconnects", st.reconnects)
        .Add("elapsed_s", s.elapsed)
        .Add("fps", PerSecond(static_cast<double>(st.frames), s.elapsed))
        .Add("bitrate_bps", PerSecond(8.0 * static_cast<double>(st.bytes), s.elapsed));
    if (st.codec != 0) {
        json.Add("codec", FourCc(st.codec));
    } else {
        json.AddNull("codec");
    }
    json.Add("width", uint64_t{st.width}).Add("height", uint64_t{st.height});
    return json.Text();
}

}  // namespace sluice::cat
