// Options.h - the av plugin's per-stream options, parsed from "key=value" text.
#ifndef SLUICE_AV_OPTIONS_H
#define SLUICE_AV_OPTIONS_H

#include <string>
#include <string_view>

namespace sluice::av {

// How an RTSP stream carries its media. Default lets FFmpeg try UDP first, then TCP.
enum class Transport { Default, Udp, Tcp, Http };

struct StreamOptions {
    int connectTimeoutMs = 5000;  // opening, including the RTSP handshake
    int readTimeoutMs = 5000;     // longest wait for the next packet before the source counts as lost
    int retries = 5;              // reconnection attempts after a live source drops; 0 = none
    int retryDelayMs = 500;       // wait before the first retry; doubles up to retryDelayMaxMs
    int retryDelayMaxMs = 8000;
    bool audio = true;      // deliver audio frames; audio=0 drops them
    bool loop = false;      // file: start again at the end instead of ending
    bool paced = true;      // file: deliver at the media's own rate; rate=max as fast as possible
    Transport transport = Transport::Default;
};

// Reads `text`, a list of key=value items separated by '&', ';', ',' or blanks, into `options`
// (keys it does not name keep their value). Keys: connect_timeout, read_timeout, retries,
// retry_delay, retry_delay_max (milliseconds or counts), audio=0|1, loop=0|1, rate=max|real,
// transport=udp|tcp|http. Returns false, with the reason in `error`, for an unknown key or a
// bad value; `options` may then be partly updated.
bool ParseOptions(std::string_view text, StreamOptions& options, std::string& error);

}  // namespace sluice::av

#endif  // SLUICE_AV_OPTIONS_H
