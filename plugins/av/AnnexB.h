// AnnexB.h - turns H.264 and H.265 packets into Annex-B access units with the parameter sets in
// front of every key frame, so that any stretch of frames starting at a key frame decodes alone.
#ifndef SLUICE_AV_ANNEXB_H
#define SLUICE_AV_ANNEXB_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sluice::av {

enum class NalCodec { H264, H265 };

class AnnexBWriter {
public:
    explicit AnnexBWriter(NalCodec codec) : m_codec(codec) {}

    // Takes the codec's extradata: an avcC / hvcC record (packets are then length-prefixed)
    // or Annex-B parameter sets (packets are then Annex-B too). Empty extradata means Annex-B
    // packets with in-band parameter sets. Returns false for a record that does not parse.
    bool SetExtradata(const uint8_t* data, size_t size);

    // Writes one packet as an Annex-B access unit to `*out` (replacing its contents). Parameter
    // sets found in the packet become the current ones; a key frame lacking any of them gets
    // the current ones in front (after an access unit delimiter, if one leads). Returns false
    // for a packet whose NAL lengths run past its end.
    bool Convert(const uint8_t* data, size_t size, bool key, std::vector<uint8_t>* out);

private:
    struct Nal {
        const uint8_t* data;
        size_t size;
    };

    int NalType(const uint8_t* nal) const;
    bool IsParameterSet(int type) const;
    bool IsDelimiter(int type) const;
    bool SplitLengthPrefixed(const uint8_t* data, size_t size, std::vector<Nal>* nals) const;
    static void SplitAnnexB(const uint8_t* data, size_t size, std::vector<Nal>* nals);
    void RememberParameterSets(const std::vector<Nal>& nals);

    NalCodec m_codec;
    int m_lengthSize = 0;  // 0: packets are Annex-B; else the size of each NAL's length prefix
    std::vector<std::vector<uint8_t>> m_parameterSets;  // current sets, each one NAL, in order
    std::vector<Nal> m_nals;                            // scratch, kept to avoid reallocating
};

}  // namespace sluice::av

#endif  // SLUICE_AV_ANNEXB_H
