// OutputFormat.h - what sluice-cat writes: chosen by the output file's extension, as ffmpeg
// chooses, or named with --format.
#ifndef SLUICE_TOOLS_CAT_OUTPUTFORMAT_H
#define SLUICE_TOOLS_CAT_OUTPUTFORMAT_H

#include <cstdint>
#include <optional>
#include <string>

namespace sluice::cat {

enum class OutputFormat {
    kRaw,   // each frame's payload in order, whatever its track
    kH264,  // elementary streams: one track alone, from its first key frame
    kH265,
    kAac,
    kMjpeg,
    kMpegTs,  // containers, muxed through libavformat: every track with its times
    kMatroska,
    kMp4,  // fragmented, so that a file cut short still plays
};

struct FormatInfo {
    OutputFormat format;
    const char* name;        // for --format, the summary and JSON
    const char* extensions;  // space-separated, with their dots
    // Elementary streams: the one track they hold (SLUICE_MEDIA_*, SLUICE_CODEC_*); 0 otherwise.
    uint32_t kind;
    uint32_t codec;
    bool container;
    const char* description;  // for --help: "H.264 video alone"
};

// The row of `format`.
const FormatInfo& InfoOf(OutputFormat format);

// The format --format NAME names ("ts" and "mpegts" alike); nullopt for an unknown name.
std::optional<OutputFormat> FormatNamed(const std::string& name);

// The format for an output path by its extension, in any case (clip.MP4 is .mp4); kRaw for
// "-"; nullopt for a path without an extension of a format here (cam.mov, out), which ffmpeg
// refuses too.
std::optional<OutputFormat> FormatForPath(const std::string& path);

// ".mov" of "cam.mov" as typed, or nullopt when the file name has none.
std::optional<std::string> ExtensionOf(const std::string& path);

// ".h264 .264 ... .mp4 .bin": every extension that picks a format.
std::string Extensions();

// Lines for --help: "  ts      .ts        MPEG-TS: every track, muxed", one per format.
std::string FormatTable();

// "h264, h265, aac, mjpeg, ts, mkv, mp4, raw": what --format accepts.
std::string FormatNames();

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_OUTPUTFORMAT_H
