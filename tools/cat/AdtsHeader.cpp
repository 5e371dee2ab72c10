// AdtsHeader.cpp - the bit layout of ISO/IEC 13818-7's ADTS header.
#include "AdtsHeader.h"

namespace sluice::cat {
namespace {
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000,  7350};
}  // namespace

bool ParseAdts(const uint8_t* data, size_t size, AdtsHeader* header) {
    // The size test comes first because bytes up to data[6] are read below. The mask ignores bit 3
    // (MPEG version) and bit 0 (no CRC), so 0xf1 and 0xf9 both pass.
    if (size < 7 || data[0] != 0xff || (data[1] & 0xf6) != 0xf0) {
        return false;
    }
    const bool crc = (data[1] & 0x01) == 0;
    const int rateIndex = (data[2] >> 2) & 0x0f;
    const int channels = ((data[2] & 0x01) << 2) | (data[3] >> 6);
    // Thirteen bits over three bytes, header included: low bits 0, then 0x2e and 0x60, give 46 * 8
    // + 3 = 371.
    const size_t length = (size_t{data[3] & 0x03u} << 11) | (size_t{data[4]} << 3) | (data[5] >> 5);
    const int blocks = (data[6] & 0x03) + 1;
    header->headerSize = crc ? 9 : 7;
    // Indexes 13 to 15 have no entry in kRates. By now headerSize is already written, even if this
    // returns false.
    if (rateIndex >= static_cast<int>(sizeof kRates / sizeof kRates[0]) || channels == 0 ||
        length < header->headerSize || length > size) {
        return false;
    }
    header->objectType = (data[2] >> 6) + 1;
    header->rateIndex = rateIndex;
    header->sampleRate = kRates[rateIndex];
    header->channels = channels;
    header->samples = 1024 * blocks;
    return true;
}

std::array<uint8_t, 2> AdtsHeader::AudioSpecificConfig() const {
    // Five bits of object type, four of rate index, four of channels: 2, 4 and 2 (AAC LC, 44100
    // Hz, stereo) give 0x12 0x10.
    return {static_cast<uint8_t>((objectType << 3) | (rateIndex >> 1)),
            static_cast<uint8_t>(((rateIndex & 1) << 7) | (channels << 3))};
}

}  // namespace sluice::cat
