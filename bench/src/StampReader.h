// StampReader.h - the loopback server's stamps (FrameStamp.h) as a client hands its frames on:
// the latency of each, and the frames that never came.
#ifndef SLUICE_BENCH_STAMPREADER_H
#define SLUICE_BENCH_STAMPREADER_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sluice_bench {

struct StampSamples {
    std::vector<double> latencyUs;  // one per stamped frame inside the window
    uint64_t gaps = 0;              // frames missing between those that came, inside the window
};

// Reads a client's output from `fd` (an Annex-B stream on a pipe): from its first stamped frame,
// `warm` to settle (whatever the client held back while it started comes out then), and then
// `window` of frames, or until the output ends. Each stamp counts when its last byte arrives.
StampSamples ReadStamps(int fd, std::chrono::milliseconds warm, std::chrono::milliseconds window);

// The floor of the loopback path: RTP straight off the socket, over TCP (interleaved) or UDP,
// with a unit complete at its marker bit, nothing else in between; settled and measured as
// ReadStamps. `port` is the server's.
StampSamples ReadFloor(int port, bool tcp, std::chrono::milliseconds warm,
                       std::chrono::milliseconds window);

// The `fraction` quantile (0.5, 0.99) of `values`, nearest rank; NaN when empty.
double Quantile(std::vector<double> values, double fraction);

// Writes one value a line, for the plots.
bool WriteSamples(const std::string& path, const std::vector<double>& values);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_STAMPREADER_H
