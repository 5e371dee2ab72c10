// BitWriter.cpp - bits, Exp-Golomb codes and NAL units.
#include "BitWriter.h"

namespace sluice::testsrc {

// Moves bits from the highest down and stores each full byte at once, so m_fill is 0 to 7 between
// calls. A count of 0 writes nothing, which Ue relies on for value 0.
void BitWriter::Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        m_pending = (m_pending << 1) | ((value >> i) & 1u);
        if (++m_fill == 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_pending));
            m_pending = 0;
            m_fill = 0;
        }
    }
}

void BitWriter::Ue(uint32_t value) {
    // value + 1 in binary, after as many zeros as it has bits less one.
    const uint64_t code = uint64_t{value} + 1;
    // For 3 the code is 4, binary 100, so bits is 2 and "00", "1", "00" go out.
    int bits = 0;
    while ((code >> bits) > 1) {
        ++bits;
    }
    Bits(0, bits);
    Bits(1, 1);
    Bits(static_cast<uint32_t>(code), bits);
}

void BitWriter::Se(int32_t value) {
    // 1, -1, 2, -2, ... map to 1, 2, 3, 4, ...
    const int64_t v = value;
    Ue(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

void BitWriter::AlignWithZeros() {
    if (m_fill != 0) {
        Bits(0, 8 - m_fill);
    }
}

// On a byte boundary this still adds a whole byte, 0x80.
void BitWriter::TrailingBits() {
    Bit(true);
    AlignWithZeros();
}

void BitWriter::Clear() {
    m_bytes.clear();
    m_pending = 0;
    m_fill = 0;
}

void AppendNalUnit(uint8_t header, const BitWriter& payload, std::vector<uint8_t>* out) {
    static constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
    out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
    out->push_back(header);
    int zeros = 0;
    // Bytes() holds full bytes only, so the payload must be aligned first.
    for (const uint8_t byte : payload.Bytes()) {
        // 00 00 01 goes out as 00 00 03 01.
        if (zeros == 2 && byte <= 3) {
            out->push_back(3);
            zeros = 0;
        }
        out->push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

}  // namespace sluice::testsrc
