// AccessUnits.h - an H.264 Annex-B clip cut into access units, for the benchmarks' RTSP server.
#ifndef SLUICE_BENCH_ACCESSUNITS_H
#define SLUICE_BENCH_ACCESSUNITS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sluice_bench {

struct AccessUnit {
    std::vector<std::vector<uint8_t>> nals;  // without start codes; no access unit delimiter
    bool key = false;                        // holds an IDR slice
};

struct Clip {
    std::vector<AccessUnit> units;
    std::vector<uint8_t> sps;  // the first of each, for the SDP
    std::vector<uint8_t> pps;
};

// Reads `path`, an Annex-B stream with an access unit delimiter in front of every access unit
// (bench/media.sh writes clip.h264 so). False, with *error, when it cannot be read or holds no
// key frame and parameter sets.
bool LoadClip(const std::string& path, Clip* clip, std::string* error);

}  // namespace sluice_bench

#endif  // SLUICE_BENCH_ACCESSUNITS_H
