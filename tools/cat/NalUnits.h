// NalUnits.h - the NAL units of an H.264 or H.265 access unit in Annex B, and its parameter
// sets: what a recording needs in front of each key frame, and a container in its header.
#ifndef SLUICE_TOOLS_CAT_NALUNITS_H
#define SLUICE_TOOLS_CAT_NALUNITS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sluice::cat {

struct NalUnit {
    const uint8_t* data;  // after the start code
    size_t size;
    int type;
};

// The NAL units of `data`, an Annex-B access unit of SLUICE_CODEC_H264 or SLUICE_CODEC_H265.
// Bytes before the first start code are no unit and are left out.
std::vector<NalUnit> SplitAnnexB(uint32_t codec, const uint8_t* data, size_t size);

// SPS and PPS for H.264; VPS, SPS and PPS for H.265.
bool IsParameterSet(uint32_t codec, int type);

// An access unit delimiter, which must stay first.
bool IsDelimiter(uint32_t codec, int type);

// Whether `units` hold a slice, that is a picture. A source that breaks off can hand over an
// access unit that is only its delimiter or its parameter sets; a decoder finds no frame in it.
bool HasPicture(uint32_t codec, const std::vector<NalUnit>& units);

// The parameter sets of the last key frame that had all its kinds, written again in front of
// key frames that lack them; also the container's extradata (Annex B, as libavformat takes it).
class ParameterSets {
public:
    explicit ParameterSets(uint32_t codec) : m_codec(codec) {}

    // Remembers the sets of `units` when they are complete.
    void Remember(const std::vector<NalUnit>& units);

    // Whether `units` hold every kind of set themselves.
    bool Complete(const std::vector<NalUnit>& units) const;

    // The remembered sets as Annex B (four-byte start codes), empty when none yet.
    const std::vector<uint8_t>& AnnexB() const { return m_annexB; }

    // `units` as one Annex-B access unit with the remembered sets in front (after a leading
    // delimiter), into `*out`.
    void Prepend(const std::vector<NalUnit>& units, std::vector<uint8_t>* out) const;

private:
    uint32_t m_codec;
    std::vector<uint8_t> m_annexB;
};

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_NALUNITS_H
