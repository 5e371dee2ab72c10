// BitWriter.h - the bits of an H.264 parameter set, SEI or slice, and the NAL unit around them.
#ifndef SLUICE_PLUGINS_TESTSRC_BITWRITER_H
#define SLUICE_PLUGINS_TESTSRC_BITWRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sluice::testsrc {

// The raw bytes of one NAL unit's payload (its RBSP), written most significant bit first.
class BitWriter {
public:
    void Bits(uint32_t value, int count);  // the low `count` bits of value, count <= 32
    void Bit(bool value) { Bits(value ? 1u : 0u, 1); }
    void Ue(uint32_t value);  // Exp-Golomb, unsigned
    void Se(int32_t value);   // Exp-Golomb, signed
    void Byte(uint8_t value) { Bits(value, 8); }
    bool Aligned() const { return m_fill == 0; }
    void AlignWithZeros();  // pcm_alignment_zero_bit until the next byte
    void TrailingBits();    // rbsp_trailing_bits: a one, then zeros to the byte
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Clear();

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_pending = 0;  // bits not yet in m_bytes, the latest lowest
    int m_fill = 0;          // how many
};

// Appends a start code, the unit's header byte and the payload with emulation prevention:
// wherever two zero bytes would be followed by a byte of 0 to 3, a 3 goes between.
void AppendNalUnit(uint8_t header, const BitWriter& payload, std::vector<uint8_t>* out);

}  // namespace sluice::testsrc

#endif  // SLUICE_PLUGINS_TESTSRC_BITWRITER_H
