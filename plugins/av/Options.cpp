// Options.cpp - the av plugin's keys, each declared once, and the plugin's description: the
// table reads StartStream's options and describes them (sluice-probe rtsp lists them).
#include "Options.h"

#include "sluice/PluginKit.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluiceVersion.h"

namespace sluice::av {
namespace {

// Turns a stream's option string into a StreamOptions and describes the plugin from the same
// declarations. One table ties each key to a field, its accepted values and its help text;
// ParseOptions reads through that table and then settles the one rule that spans two fields. The
// plugin description is built on the table too, so a key added there reaches both parsing and the
// listing.
constexpr int64_t kOneHourMs = 3600 * 1000;   // no wait of the plugin is longer
// Both limits are 3,600,000, which fits the int fields they bound.
constexpr int64_t kMostRetries = kOneHourMs;  // an hour of retries, were each one 1 ms

using kit::ChoiceOption;
using kit::FlagOption;
using kit::IntOption;
using kit::TextOption;

// Each entry checks its own key alone, so a rule between two keys belongs in ParseOptions. For
// video and audio, "all" stores kAllStreams (-1), which lies outside the numeric range 0 to 64 and
// so cannot be confused with a stream number.
const kit::OptionTable<StreamOptions> kOptions = {
    IntOption("connect_timeout", &StreamOptions::connectTimeoutMs, 1, kOneHourMs,
              "ms to open the source, the RTSP handshake included"),
    IntOption("read_timeout", &StreamOptions::readTimeoutMs, 1, kOneHourMs,
              "ms without media before the source counts as lost (rtsp: without media that "
              "makes frames)"),
    IntOption("reorder_wait", &StreamOptions::reorderWaitMs, 0, 1000,
              "rtsp over udp: ms a missing packet is waited for before it counts as lost"),
    IntOption("retries", &StreamOptions::retries, 0, kMostRetries,
              "reconnection attempts after a live source drops; 0: none"),
    IntOption("retry_delay", &StreamOptions::retryDelayMs, 0, kOneHourMs,
              "ms before the first retry; the wait doubles at each retry"),
    IntOption("retry_delay_max", &StreamOptions::retryDelayMaxMs, 0, kOneHourMs,
              "ms the wait between retries grows to at most (at least retry_delay)"),
    IntOption("video", &StreamOptions::video, 0, kMostStreams,
              "the N-th video stream of the source, from 1; 0: none; all: every one")
        .Or("all", kAllStreams),
    IntOption("audio", &StreamOptions::audio, 0, kMostStreams,
              "the N-th audio stream of the source, from 1; 0: none; all: every one")
        .Or("all", kAllStreams),
    FlagOption("from_key", &StreamOptions::fromKey,
               "1: a run, and each reconnection, starts at a video key frame; 0: all as it comes"),
    FlagOption("loop", &StreamOptions::loop, "files and downloads: start again at the end"),
    ChoiceOption("rate", &StreamOptions::paced, {{"real", true}, {"max", false}},
                 "files and downloads: real at the media's own pace, max as fast as they read"),
    FlagOption("low_latency", &StreamOptions::lowLatency,
               "rtsp: 1 hands each H.264/H.265 frame on at its last packet where the source is "
               "one video track; 0 reads through FFmpeg, a frame later"),
    FlagOption("tls_verify", &StreamOptions::tlsVerify,
               "https, rtsps: 1 checks the server's certificate and name, 0 connects without"),
    TextOption("ca_file", &StreamOptions::caFile,
               "https: a PEM file of the authorities to check against, not the system's"),
};

// Must stay below kOptions: objects in one source file are initialized in the order they are
// defined, and this one is constructed from the table.
const kit::Description kDescription(
    "av", SLUICE_VERSION_STRING,
    "cameras and media servers through FFmpeg's libavformat: compressed frames as they come",
    {"rtsp", "rtsps", "rtmp", "http", "https", "file", "udp"}, kOptions);

}  // namespace

// `options` must not be null, since it is dereferenced whatever the table's result. The adjustment
// of the retry waits runs after a failed read as well and never changes the code returned.
intptr_t ParseOptions(const char* text, StreamOptions* options, std::string* error) {
    const intptr_t result = kOptions.Read(text, options, error);
    // The first retry waits retry_delay as given: a smaller largest wait is raised to it.
    if (options->retryDelayMaxMs < options->retryDelayMs) {
        // With retry_delay=10000 alone, the largest wait is still its default 8000 and becomes
        // 10000, so the wait starts at its ceiling and does not grow. An explicit smaller
        // retry_delay_max is raised the same way, without an error.
        options->retryDelayMaxMs = options->retryDelayMs;
    }
    return result;
}

}  // namespace sluice::av

// Stands outside the namespaces, hence the qualified name; kDescription has internal linkage, so
// it can be named only in this source file.
SLUICE_KIT_DESCRIBE(sluice::av::kDescription);
