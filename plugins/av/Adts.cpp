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
    if (config == nullptr) {
        return false;
    }
    // The AudioSpecificConfig's fields are bit-packed, most significant bit first.
    size_t bit = 0;
    bool complete = true;
    auto take = [&](int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++bit) {
            if (bit / 8 >= size) {
                complete = false;
                return 0u;
            }
            value = (value << 1) | ((config[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        return value;
    };
    auto objectType = [&] {
        const uint32_t type = take(5);
        return type == 31 ? 32 + take(6) : type;
    };
    uint32_t type = objectType();
    const uint32_t rateIndex = take(4);
    const uint32_t channels = take(4);
    // HE-AAC (SBR, 5) and HE-AAC v2 (PS, 29) signal a core AAC stream and its extension. ADTS
    // carries the core (profile, rate, channels), as players expect: they find the extension
    // in the frames themselves.
    if (type == 5 || type == 29) {
        if (take(4) == 15) {
            take(24);  // an explicit extension rate
        }
        type = objectType();
    }
    // ADTS has two bits of profile and no room for an explicit rate or a channel table.
    if (!complete || type < 1 || type > 4 || rateIndex > 12 || channels < 1 || channels > 7) {
        return false;
    }
    m_profile = static_cast<int>(type) - 1;
    m_rateIndex = static_cast<int>(rateIndex);
    m_channels = static_cast<int>(channels);
    m_ready = true;
    return true;
}

bool AdtsWriter::Convert(const uint8_t* data, size_t size, std::vector<uint8_t>* out) const {
    Payload unit;
    if (!Convert(data, size, out, &unit)) {
        return false;
    }
    if (unit.data != out->data()) {
        out->assign(unit.data, unit.data + unit.size);
    }
    out->resize(unit.size);  // the buffer may be longer than the frame
    return true;
}

bool AdtsWriter::Convert(const uint8_t* data, size_t size, std::vector<uint8_t>* scratch,
                         Payload* unit) const {
    if (size >= 2 && data[0] == 0xff && (data[1] & 0xf6) == 0xf0) {
        *unit = {data, size};  // already ADTS (MPEG-TS carries it so)
        return true;
    }
    const size_t length = size + kHeaderSize;
    if (!m_ready || length > kLargestFrame) {
        scratch->clear();
        return false;
    }
    // Only ever grown: a shorter frame uses the front of it, and nothing is zeroed per frame.
    if (scratch->size() < length) {
        scratch->resize(length);
    }
    uint8_t* header = scratch->data();
    header[0] = 0xff;
    header[1] = 0xf1;  // MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>((m_profile << 6) | (m_rateIndex << 2) | (m_channels >> 2));
    header[3] = static_cast<uint8_t>(((m_channels & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xff);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1f);  // buffer fullness 0x7ff: VBR
    header[6] = 0xfc;
    std::copy(data, data + size, header + kHeaderSize);
    *unit = {scratch->data(), length};
    return true;
}

}  // namespace sluice::av
