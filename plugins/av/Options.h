// Options.h - the av plugin's per-stream options, from StartStream's option string.
#ifndef SLUICE_AV_OPTIONS_H
#define SLUICE_AV_OPTIONS_H

#include <cstdint>
#include <string>

namespace sluice::av {

// How an RTSP stream carries its media (SetTransMethod). Auto lets FFmpeg try UDP, then TCP.
enum class Transport { Auto, Udp, Tcp, Http };

struct StreamOptions {
    int connectTimeoutMs = 5000;  // opening, including the RTSP handshake and the first probe
    int readTimeoutMs = 5000;     // longest wait for a packet before a source counts as lost
    int retries = 5;              // reconnection attempts after a live source drops; 0 = none
    int retryDelayMs = 500;       // wait before the first retry; doubles up to retryDelayMaxMs
    int retryDelayMaxMs = 8000;
    bool audio = true;  // deliver audio frames; audio=0 drops them
    bool loop = false;  // file: start again at the end instead of ending
    bool paced = true;  // file: at the media's own rate; rate=max delivers as fast as it reads
    Transport transport = Transport::Auto;
    // https and rtsps: check the server's certificate and name (tls_verify=0: connect without),
    // against the system's certificate authorities or those in caFile (ca_file=PATH, PEM).
    bool tlsVerify = true;
    std::string caFile;
};

// Reads StartStream's option string (null or empty: defaults) into `*options`, following the
// "key=value;key=value" rule of SluiceMedia.h. Keys: connect_timeout, read_timeout,
// retry_delay, retry_delay_max (milliseconds), retries (a count), audio=0|1, loop=0|1,
// rate=max|real, tls_verify=0|1, ca_file=PATH. Gives 0, or SLUICE_E_INVALID_ARGUMENT for an
// unknown key or a bad value, with `*error` saying in a line which (a value only of a known key:
// an unknown one may be a misplaced secret).
intptr_t ParseOptions(const char* text, StreamOptions* options, std::string* error);

}  // namespace sluice::av

#endif  // SLUICE_AV_OPTIONS_H
