// AccessUnits.cpp - start codes, NAL types and access unit delimiters.
#include "AccessUnits.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "NalTypes.h"

namespace sluice_bench {
namespace {

constexpr auto kH264 = sluice::nal::Codec::H264;

// The NALs of an Annex-B stream, each without its start code and the zeros in front of it.
std::vector<std::pair<size_t, size_t>> SplitNals(const std::vector<uint8_t>& data) {
    // Each pair is an offset into `data` and a size, so nothing is copied and the pairs hold only
    // while `data` is unchanged.
    std::vector<std::pair<size_t, size_t>> nals;
    size_t begin = SIZE_MAX;
    size_t i = 0;
    while (i + 2 < data.size()) {
        // The search for the 1 that ends a start code begins at i + 2, so the two bytes before a
        // hit exist.
        const void* hit = std::memchr(data.data() + i + 2, 1, data.size() - i - 2);
        if (hit == nullptr) {
            break;
        }
        const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
        if (data[one - 1] != 0 || data[one - 2] != 0) {
            i = one - 1;
            continue;
        }
        if (begin != SIZE_MAX) {
            size_t end = one - 2;
            // Drops the extra zero of a four-byte start code. In 00 00 00 01 67 42 00 00 00 01 68
            // the second 1 is at 9, so end goes from 7 to 6 and the first NAL is (4, 2).
            while (end > begin && data[end - 1] == 0) {
                --end;
            }
            if (end > begin) {
                nals.emplace_back(begin, end - begin);
            }
        }
        begin = one + 1;
        i = begin;
    }
    // No start code follows the last NAL, so it runs to the end of the data.
    if (begin != SIZE_MAX && begin < data.size()) {
        nals.emplace_back(begin, data.size() - begin);
    }
    return nals;
}

}  // namespace

bool LoadClip(const std::string& path, Clip* clip, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    clip->units.clear();
    for (const auto& [offset, size] : SplitNals(data)) {
        const uint8_t* nal = data.data() + offset;
        const int type = sluice::nal::Type(kH264, nal);
        const bool delimiter = sluice::nal::IsDelimiter(kH264, type);
        // A stream that does not open with a delimiter still gets a unit for its first NALs.
        if (delimiter || clip->units.empty()) {
            clip->units.emplace_back();
        }
        if (delimiter) {
            continue;
        }
        AccessUnit& unit = clip->units.back();
        unit.nals.emplace_back(nal, nal + size);
        unit.key = unit.key || sluice::nal::IsKeySlice(kH264, type);
        // The first SPS and PPS are copied for the SDP and also stay in their unit. They are taken
        // before leading units are dropped below, so sets from a dropped unit still count.
        if (type == sluice::nal::h264::kSps && clip->sps.empty()) {
            clip->sps.assign(nal, nal + size);
        } else if (type == sluice::nal::h264::kPps && clip->pps.empty()) {
            clip->pps.assign(nal, nal + size);
        }
    }
    // A clip that loops must start with a key frame, and its last unit may not be empty.
    while (!clip->units.empty() && !clip->units.front().key) {
        clip->units.erase(clip->units.begin());
    }
    // A delimiter at the very end of the stream opens a unit that no NAL fills.
    if (!clip->units.empty() && clip->units.back().nals.empty()) {
        clip->units.pop_back();
    }
    if (clip->units.empty() || clip->sps.empty() || clip->pps.empty()) {
        *error = path + " has no key frame with parameter sets";
        return false;
    }
    return true;
}

}  // namespace sluice_bench
