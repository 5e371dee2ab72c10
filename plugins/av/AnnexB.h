// AnnexB.h - turns H.264 and H.265 packets into Annex-B access units with the parameter sets in
// front of every key frame, so that any stretch of frames starting at a key frame decodes alone.
//
// A frame costs no copy where it can be helped: a packet that is Annex-B already and needs
// nothing in front is handed out as it is, and one with four-byte length prefixes gets start
// codes written over its lengths, in the packet itself, when the caller may write to it. Only
// a key frame that lacks parameter sets, or a packet of another shape, is written to a buffer
// of the caller's, which keeps its capacity: in steady state no frame allocates.
#ifndef SLUICE_AV_ANNEXB_H
#define SLUICE_AV_ANNEXB_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "NalTypes.h"
#include "Payload.h"

namespace sluice::av {

using NalCodec = nal::Codec;

class AnnexBWriter {
public:
    explicit AnnexBWriter(NalCodec codec) : m_codec(codec) {}

    // Takes the codec's extradata: an avcC / hvcC record (packets are then length-prefixed)
    // or Annex-B parameter sets (packets are then Annex-B too). Empty extradata means Annex-B
    // packets with in-band parameter sets. Returns false for a record that does not parse.
    bool SetExtradata(const uint8_t* data, size_t size);

    // Gives one packet as an Annex-B access unit in `*unit`. Parameter sets in front of the
    // picture's first slice become the current ones of their kinds (H.264 and H.265 put them
    // there; the slices themselves are not searched). A key frame lacking any current kind
    // there gets it in front (after an access unit delimiter, if one leads, and after the
    // packet's own sets of the kinds a decoder reads before it). The unit is the
    // packet's own bytes when nothing goes in front and the packet is Annex-B with a four-byte
    // start code first, or has four-byte lengths and `writable` lets them be overwritten;
    // otherwise it is written to `*scratch`, with four-byte start codes throughout. Returns
    // false, having written nothing, for a packet whose NAL lengths run past its end.
    bool Convert(uint8_t* data, size_t size, bool writable, bool key, std::vector<uint8_t>* scratch,
                 Payload* unit);

    // The same, with the unit always written to `*out` (replacing its contents).
    bool Convert(const uint8_t* data, size_t size, bool key, std::vector<uint8_t>* out);

private:
    struct Nal {
        const uint8_t* data;
        size_t size;
    };

    int NalType(const uint8_t* nal) const { return sluice::nal::Type(m_codec, nal); }
    // Both give the NALs in `m_nals`. A length-prefixed packet is walked whole (cheap); in an
    // Annex-B one only the NALs up to the first slice are found unless `whole`, since finding
    // the next start code means reading every byte of the slice. Each gives the number of NALs
    // in front of the first slice in *prefix.
    bool SplitLengthPrefixed(const uint8_t* data, size_t size, size_t* prefix, bool* empty);
    void SplitAnnexB(const uint8_t* data, size_t size, bool whole, size_t* prefix);
    void RememberParameterSets(size_t count);
    bool SameSets(int type, size_t count) const;
    void WriteUnit(bool key, std::vector<uint8_t>* out) const;

    NalCodec m_codec;
    int m_lengthSize = 0;  // 0: packets are Annex-B; else the size of each NAL's length prefix
    std::vector<std::vector<uint8_t>> m_parameterSets;  // current sets, each one NAL, in order
    std::vector<Nal> m_nals;                            // scratch, kept to avoid reallocating
};

}  // namespace sluice::av

#endif  // SLUICE_AV_ANNEXB_H
