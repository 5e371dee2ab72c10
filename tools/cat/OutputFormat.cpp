// OutputFormat.cpp - the table of output formats, written once: parsing, extensions and --help
// all read it.
#include "OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "sluice/SluiceMedia.h"

namespace sluice::cat {
namespace {

// Every question about an output format is answered from one constant table, one row per format.
// InfoOf looks a row up by its enumerator, FormatNamed by name and then by alias, and
// FormatForPath by the extension that ExtensionOf cuts from the path. The functions for help and
// messages walk the same rows, so table order is also the order users see. Names and extensions
// must be in lower case here, because the input is lowered before it is compared and the rows are
// not.
constexpr FormatInfo kFormats[] = {
    {OutputFormat::kH264, "h264", ".h264 .264", SLUICE_MEDIA_VIDEO, SLUICE_CODEC_H264, false,
     "H.264 video alone, Annex B"},
    {OutputFormat::kH265, "h265", ".h265 .hevc .265", SLUICE_MEDIA_VIDEO, SLUICE_CODEC_H265, false,
     "H.265 video alone, Annex B"},
    {OutputFormat::kAac, "aac", ".aac", SLUICE_MEDIA_AUDIO, SLUICE_CODEC_AAC, false,
     "AAC audio alone, ADTS"},
    {OutputFormat::kMjpeg, "mjpeg", ".mjpeg .mjpg", SLUICE_MEDIA_VIDEO, SLUICE_CODEC_MJPEG, false,
     "Motion JPEG video alone"},
    {OutputFormat::kMpegTs, "ts", ".ts", 0, 0, true, "MPEG-TS: every track, with its times"},
    {OutputFormat::kMatroska, "mkv", ".mkv", 0, 0, true, "Matroska: every track, with its times"},
    {OutputFormat::kMp4, "mp4", ".mp4", 0, 0, true, "fragmented MP4: every track, with its times"},
    {OutputFormat::kRaw, "raw", ".bin", 0, 0, false, "each frame's payload in order (also -o -)"},
};

// Other names that --format takes, as ffmpeg's -f knows them.
struct Alias {
    const char* name;
    OutputFormat format;
};
// Tried only after the table's own names, and left out of FormatNames and FormatTable.
constexpr Alias kAliases[] = {
    {"hevc", OutputFormat::kH265},
    {"mpegts", OutputFormat::kMpegTs},
    {"matroska", OutputFormat::kMatroska},
};

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holds for non-ASCII bytes where it is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

const FormatInfo& InfoOf(OutputFormat format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) {
            return info;
        }
    }
    // Taken by position, so the raw row has to stay last when formats are added.
    return kFormats[std::size(kFormats) - 1];  // kRaw; every enumerator has its row
}

std::optional<OutputFormat> FormatNamed(const std::string& name) {
    const std::string lower = Lower(name);
    for (const FormatInfo& info : kFormats) {
        if (lower == info.name) {
            return info.format;
        }
    }
    for (const Alias& alias : kAliases) {
        if (lower == alias.name) {
            return alias.format;
        }
    }
    return std::nullopt;
}

std::optional<OutputFormat> FormatForPath(const std::string& path) {
    if (path == "-") {
        return OutputFormat::kRaw;
    }
    const std::optional<std::string> extension = ExtensionOf(path);
    if (!extension) {
        return std::nullopt;
    }
    const std::string lower = Lower(*extension);
    for (const FormatInfo& info : kFormats) {
        // Compares whole words, so ".264" finds the second word of the h264 row while ".26" finds
        // nothing.
        std::istringstream words(info.extensions);
        for (std::string word; words >> word;) {
            if (word == lower) {
                return info.format;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: in "v1.2/out" the dot is at 2 and the
    // slash at 4, so there is no extension. A trailing dot, as in "clip.", counts as none either.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot + 1 == path.size()) {
        return std::nullopt;
    }
    return path.substr(dot);
}

std::string Extensions() {
    std::string all;
    for (const FormatInfo& info : kFormats) {
        if (*info.extensions != '\0') {
            all += (all.empty() ? "" : " ") + std::string(info.extensions);
        }
    }
    return all;
}

std::string FormatTable() {
    std::string table;
    for (const FormatInfo& info : kFormats) {
        char line[160];
        // A row has to fit in 159 characters with its newline, or snprintf cuts its end off.
        std::snprintf(line, sizeof line, "  %-6s %-18s %s\n", info.name, info.extensions,
                      info.description);
        table += line;
    }
    return table;
}

std::string FormatNames() {
    std::string names;
    for (const FormatInfo& info : kFormats) {
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    }
    return names;
}

}  // namespace sluice::cat
