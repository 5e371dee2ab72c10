// AdtsHeader.h - the header in front of each AAC frame (SluiceMedia.h delivers AAC as ADTS):
// what a container needs to know of the track, and where the raw frame starts.
#ifndef SLUICE_TOOLS_CAT_ADTSHEADER_H
#define SLUICE_TOOLS_CAT_ADTSHEADER_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace sluice::cat {

struct AdtsHeader {
    size_t headerSize = 0;  // 7, or 9 with a CRC
    int objectType = 0;     // MPEG-4 audio object type: 2 for AAC LC
    int rateIndex = 0;
    int sampleRate = 0;  // Hz
    int channels = 0;    // the channel configuration, 1 to 7
    int samples = 0;     // per channel in this frame: 1024 for each raw data block

    // The two-byte AudioSpecificConfig that MP4 and Matroska carry instead of the headers.
    std::array<uint8_t, 2> AudioSpecificConfig() const;
};

// Reads the header at the front of `data`; false when there is none, or its length does not fit
// `size`.
bool ParseAdts(const uint8_t* data, size_t size, AdtsHeader* header);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_ADTSHEADER_H
