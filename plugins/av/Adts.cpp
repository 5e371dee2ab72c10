// Adts.cpp - the seven-byte ADTS header.
#include "Adts.h"

#include <algorithm>

namespace sluice::av {
namespace {
constexpr size_t kHeaderSize = 7;
constexpr size_t kLargestFrame = 8191;  // the header's 13-bit length
}  // namespace

bool AdtsWriter::SetConfig(const uint8_t* config, size_t size) {
    m_ready = false;
    if (config == nullptr || size < 2) {
        return false;
    }
    const int objectType = config[0] >> 3;
    const int rateIndex = ((config[0] & 7) << 1) | (config[1] >> 7);
    const int channels = (config[1] >> 3) & 0xf;
    // ADTS has two bits of profile and no room for an explicit rate or a channel table.
    if (objectType < 1 || objectType > 4 || rateIndex > 12 || channels < 1 || channels > 7) {
        return false;
    }
    m_profile = objectType - 1;
    m_rateIndex = rateIndex;
    m_channels = channels;
    m_ready = true;
    return true;
}

bool AdtsWriter::Convert(const uint8_t* data, size_t size, std::vector<uint8_t>* out) const {
    out->clear();
    if (size >= 2 && data[0] == 0xff && (data[1] & 0xf6) == 0xf0) {
        out->assign(data, data + size);  // already ADTS (MPEG-TS carries it so)
        return true;
    }
    const size_t length = size + kHeaderSize;
    if (!m_ready || length > kLargestFrame) {
        return false;
    }
    out->resize(length);
    uint8_t* header = out->data();
    header[0] = 0xff;
    header[1] = 0xf1;  // MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>((m_profile << 6) | (m_rateIndex << 2) | (m_channels >> 2));
    header[3] = static_cast<uint8_t>(((m_channels & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xff);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1f);  // buffer fullness 0x7ff: VBR
    header[6] = 0xfc;
    std::copy(data, data + size, header + kHeaderSize);
    return true;
}

}  // namespace sluice::av
