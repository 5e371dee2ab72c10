// CatRun.cpp - command lines and the little parsing their output needs.
#include "CatRun.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace sluice::avtest {

namespace {

// `value` as the tests compare it: a string without its quotes, anything else as JSON writes it.
std::string Text(const nlohmann::json& value) {
    // A JSON null comes out as the text "null" and a number 5 as "5", so an empty result from the
    // callers means a missing field or an empty string, not a null.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The summary, or null when stdout holds no JSON object (a run that timed out, or crashed).
nlohmann::json Summary(const std::string& out) {
    // The false argument turns exceptions off: malformed or empty text gives a discarded value,
    // which is not an object and so becomes null on the next line. The text has to be one JSON
    // value from start to end; other output around it makes the whole parse fail.
    nlohmann::json summary = nlohmann::json::parse(out, nullptr, false);
    return summary.is_object() ? summary : nlohmann::json();
}

}  // namespace

// Parses the kept stdout again on each call, so CatResult holds no second copy that could disagree
// with it. A null summary contains nothing and gives "". The check with contains() has to come
// before the lookup, because operator[] on a const JSON object requires the key to exist.
std::string CatResult::Field(const std::string& name) const {
    const nlohmann::json summary = Summary(process.out);
    return summary.contains(name) ? Text(summary[name]) : "";
}

// Walks the tracks in the order of the summary and decides on the first one that matches. If that
// track lacks `name` the answer is "", even when a later track of the same kind has it; a test
// with several tracks of one kind passes `stream` to pick one.
std::string CatResult::TrackField(const std::string& kind, const std::string& name,
                                  int stream) const {
    const nlohmann::json summary = Summary(process.out);
    if (!summary.contains("tracks") || !summary["tracks"].is_array()) {
        return "";
    }
    for (const nlohmann::json& track : summary["tracks"]) {
        // The defaults let a track without "kind" or "stream" fail the comparison instead of
        // throwing. A track with no stream number reads as -1, so a search for stream 2 passes
        // over it, while the default 0 accepts it by kind alone.
        if (track.value("kind", "") == kind &&
            (stream == 0 || track.value("stream", -1) == stream)) {
            return track.contains(name) ? Text(track[name]) : "";
        }
    }
    return "";
}

long CatResult::TrackNumber(const std::string& kind, const std::string& name, int stream) const {
    const std::string text = TrackField(kind, name, stream);
    // strtol reads leading digits only: "250" gives 250, "12.7" gives 12, and text that does not
    // start with a number gives 0. The -1 for a missing field is therefore different from a field
    // that holds no number.
    return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

namespace {

// Both RunCat and CatChild::Start build their command here, so a run to the end and a run beside
// the test differ only in how the process is handled. The summary that CatResult parses depends on
// --json being among the fixed options.
std::vector<std::string> CatCommand(const std::vector<std::string>& args, const std::string& url) {
    std::vector<std::string> argv = {SLUICE_AV_CAT, "--config", SLUICE_AV_CONFIG, "--json", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    return argv;
}

// `key=value` lines of ffprobe's default writer, section by section ("[STREAM]" ... "[/STREAM]"),
// of the sections named `name` at the top level only: MPEG-TS lists its streams once more inside
// [PROGRAM].
std::vector<std::vector<std::pair<std::string, std::string>>> Sections(const std::string& text,
                                                                       const std::string& name) {
    // One entry for each matching section, in the order of the output, with its pairs in the order
    // of the lines. Pairs rather than a map, so a repeated key is kept.
    std::vector<std::vector<std::pair<std::string, std::string>>> sections;
    std::istringstream lines(text);
    int depth = 0;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        // Closing lines are tested first because "[/STREAM]" also begins with '[' and would
        // otherwise count as an opening one and raise the depth.
        if (line.rfind("[/", 0) == 0) {
            --depth;
            inside = false;
        } else if (!line.empty() && line.front() == '[') {
            // The depth is compared before it is raised, so a top-level section sees 0. For
            // "[PROGRAM]", "[STREAM]" the first line takes depth from 0 to 1, and the second finds
            // 1 and is passed over. A section nested in a wanted one also clears `inside`, which
            // keeps its keys out of the outer entry.
            inside = depth == 0 && line == "[" + name + "]";
            if (inside) {
                sections.emplace_back();
            }
            ++depth;
        } else if (inside && line.find('=') != std::string::npos) {
            // Splits at the first '=' only, so a value may hold more of them.
            const size_t eq = line.find('=');
            sections.back().emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return sections;
}

}  // namespace

CatResult RunCat(const std::vector<std::string>& args, const std::string& url,
                 std::chrono::milliseconds timeout, const std::vector<std::string>& env) {
    return CatResult{RunToEnd(CatCommand(args, url), timeout, env)};
}

bool CatChild::Start(const std::vector<std::string>& args, const std::string& url) {
    return m_child.Start(CatCommand(args, url));
}

// The file is looked at before the clock, so one that already holds data succeeds even with a
// timeout of zero. A missing file and an empty one are treated alike, and `info` is read only
// after stat() has filled it.
bool CatChild::WaitForData(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    struct stat info;
    while (stat(path.c_str(), &info) != 0 || info.st_size == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a file's size
    }
    return true;
}

// Takes one line of stdout as the summary, so the child has to write its JSON on a single line.
// The timeout covers that line only; the Wait after it is given no limit. When no line comes, the
// child is killed and the result has timedOut set and an empty output, for which Field gives "".
CatResult CatChild::Finish(std::chrono::milliseconds timeout) {
    CatResult result{{}};
    if (!m_child.ReadLine(&result.process.out, timeout)) {
        result.process.timedOut = true;
        m_child.Kill();
        return result;
    }
    result.process.exitCode = m_child.Wait();
    return result;
}

// The pointer leads into `streams`: it holds only while this FileProbe lives and its vector is
// unchanged, so keep the probe in a variable before asking. With several streams of one type the
// first is returned.
const StreamProbe* FileProbe::Stream(const std::string& type) const {
    for (const StreamProbe& stream : streams) {
        if (stream.type == type) {
            return &stream;
        }
    }
    return nullptr;
}

// Asks for streams and format in one ffprobe run and picks them apart by section name. When
// ffprobe prints nothing, the result has no streams and a duration of -1, which is how a caller
// sees that the file could not be read.
FileProbe ProbeStreams(const std::string& path) {
    const Finished run =
        RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-count_packets", "-show_entries",
                  "stream=codec_type,codec_name,nb_read_packets,start_time:format=duration", path},
                 std::chrono::seconds(30));
    FileProbe probe;
    for (const auto& section : Sections(run.out, "STREAM")) {
        StreamProbe stream;
        for (const auto& [key, value] : section) {
            if (key == "codec_type") {
                stream.type = value;
            } else if (key == "codec_name") {
                stream.codec = value;
            } else if (key == "nb_read_packets") {
                // The -1 stays only when the key is absent; a value without digits, such as "N/A",
                // becomes 0.
                stream.packets = std::atoi(value.c_str());
            } else if (key == "start_time") {
                stream.startTime = value;
            }
        }
        probe.streams.push_back(stream);
    }
    for (const auto& section : Sections(run.out, "FORMAT")) {
        for (const auto& [key, value] : section) {
            // Without the "N/A" test atof would turn it into 0, and an unknown duration would look
            // like an empty file instead of -1.
            if (key == "duration" && value != "N/A") {
                probe.duration = std::atof(value.c_str());
            }
        }
    }
    return probe;
}

std::vector<PacketProbe> ProbePackets(const std::string& path) {
    const Finished run = RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-show_entries",
                                   "packet=stream_index,pts_time,flags", path},
                                  std::chrono::seconds(30));
    std::vector<PacketProbe> packets;
    for (const auto& section : Sections(run.out, "PACKET")) {
        // The time starts as NaN and stays so for "N/A", since 0 is a valid time. NaN compares
        // unequal to everything, itself included, so callers need std::isnan to find it.
        PacketProbe packet{-1, std::nan(""), false};
        for (const auto& [key, value] : section) {
            if (key == "stream_index") {
                packet.stream = std::atoi(value.c_str());
            } else if (key == "pts_time" && value != "N/A") {
                packet.pts = std::atof(value.c_str());
            } else if (key == "flags") {
                // ffprobe writes the flags as letters with fillers, "K__" for a key packet, so the
                // letter is searched for rather than the whole text compared.
                packet.key = value.find('K') != std::string::npos;
            }
        }
        packets.push_back(packet);
    }
    return packets;
}

// Decodes every frame and throws the pictures away through the null muxer; at this log level
// stderr holds errors only. A failing exit code is put in front, as in "exit 1: ...", so the
// result is not empty even when ffmpeg failed without a message.
std::string DecodeErrors(const std::string& path) {
    const Finished run =
        RunToEnd({SLUICE_AV_FFMPEG, "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"},
                 std::chrono::seconds(60));
    return run.exitCode == 0 ? run.err : "exit " + std::to_string(run.exitCode) + ": " + run.err;
}

// noprint_wrappers drops the section lines, so the output is plain key=value and Sections is not
// needed. -count_frames makes ffprobe decode the stream, so `frames` counts decoded pictures,
// unlike the packet counts of ProbeStreams. A file without video leaves the defaults, with frames
// at -1.
Probe ProbeFile(const std::string& path) {
    const Finished run =
        RunToEnd({SLUICE_AV_FFPROBE, "-v", "error", "-select_streams", "v:0", "-count_frames",
                  "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                  "default=noprint_wrappers=1", path},
                 std::chrono::seconds(30));
    Probe probe;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") {
            probe.codec = value;
        }
        if (key == "width") {
            probe.width = std::atoi(value.c_str());
        }
        if (key == "height") {
            probe.height = std::atoi(value.c_str());
        }
        if (key == "nb_read_frames") {
            probe.frames = std::atoi(value.c_str());
        }
    }
    return probe;
}

}  // namespace sluice::avtest
