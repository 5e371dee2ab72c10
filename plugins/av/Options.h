// Options.h - the av plugin's per-stream options, from StartStream's option string.
#ifndef SLUICE_AV_OPTIONS_H
#define SLUICE_AV_OPTIONS_H

#include <cstdint>
#include <string>

namespace sluice::av {

// How an RTSP stream carries its media (SetTransMethod). Auto lets FFmpeg try UDP, then TCP.
enum class Transport { Auto, Udp, Tcp, Http };

// video=N and audio=N: which streams of a kind are delivered. 0 none, N the N-th stream of the
// kind in the source (from 1), kAllStreams ("all") every one.
inline constexpr int kAllStreams = -1;
inline constexpr int kMostStreams = 64;  // no source has more; a larger N is a typing error

struct StreamOptions {
    // Opening, up to and including the RTSP handshake: long enough for a busy server, which
    // may take seconds to set up a session while it serves others.
    int connectTimeoutMs = 10000;
    // The longest stall before a source counts as lost: no packet, or for RTSP no media that
    // moves on (reports, text and other channels do not count).
    int readTimeoutMs = 5000;
    // RTSP over UDP: how long a missing packet is waited for while later ones are held, before
    // it counts as lost. A frame interval at 25 fps: a swap costs nothing, a loss one frame's
    // wait at most.
    int reorderWaitMs = 40;
    int retries = 5;         // reconnection attempts after a live source drops; 0 = none
    int retryDelayMs = 500;  // wait before the first retry; doubles up to retryDelayMaxMs
    int retryDelayMaxMs = 8000;
    int video = 1;  // the first video stream
    int audio = 1;  // the first audio stream; audio=0 drops audio
    // A run, and each reconnection, starts at a video key frame: what comes before it (audio
    // too) is dropped. from_key=0 delivers everything as it comes.
    bool fromKey = true;
    // Sources the plugin reads at its own pace (files, http downloads of known length, HLS
    // with an end): start again at the end instead of ending; deliver at the media's own rate
    // (rate=real) or as fast as they read (rate=max).
    bool loop = false;
    bool paced = true;
    Transport transport = Transport::Auto;
    // rtsp: a single H.264 or H.265 video track (no audio asked for) is read by the plugin's
    // own RTP reader, which hands each frame on at its last packet; FFmpeg's, which every
    // other RTSP source goes through, hands it on when the next one begins. 0: always FFmpeg.
    bool lowLatency = true;
    // https and rtsps: check the server's certificate and name (tls_verify=0: connect without),
    // against the system's certificate authorities or those in caFile (ca_file=PATH, PEM).
    bool tlsVerify = true;
    std::string caFile;
};

// Reads StartStream's option string (null or empty: defaults) into `*options`, following the
// "key=value;key=value" rule of SluiceMedia.h; the keys, their ranges and help are declared once
// in Options.cpp (connect_timeout, read_timeout, reorder_wait, retries, retry_delay,
// retry_delay_max, video=0|N|all, audio=0|N|all, from_key=0|1, loop=0|1, rate=max|real,
// low_latency=0|1, tls_verify=0|1, ca_file=PATH), which also makes the plugin's description. The
// declared fields start from their defaults above; the others (transport) are left as they are.
// Gives 0, or SLUICE_E_INVALID_ARGUMENT for an unknown key or a bad value, with `*error` saying in
// a line which key and what it takes (a value only of a known key: an unknown one may be a
// misplaced secret); within StartStream the kit sends that line to the client as well.
intptr_t ParseOptions(const char* text, StreamOptions* options, std::string* error);

}  // namespace sluice::av

#endif  // SLUICE_AV_OPTIONS_H
