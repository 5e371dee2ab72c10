// NalUnits.cpp - splitting Annex B and keeping parameter sets.
#include "NalUnits.h"

#include "NalTypes.h"
#include "sluice/SluiceMedia.h"

namespace sluice::cat {
namespace {

// Cuts Annex B data into NAL units and keeps the last complete group of parameter sets.
// SplitAnnexB yields views into the caller's bytes, which must stay alive while the units are
// used; the predicates and ParameterSets work on those views. Only Append copies bytes, giving
// each unit a four-byte start code.
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// Any codec but H.265 is treated as H.264, so callers check the codec first.
nal::Codec CodecOf(uint32_t codec) {
    return codec == SLUICE_CODEC_H265 ? nal::Codec::H265 : nal::Codec::H264;
}

int TypeOf(uint32_t codec, const uint8_t* data, size_t size) {
    // H.265's header is two bytes; a shorter unit is no unit of a type.
    if (size < nal::HeaderSize(CodecOf(codec))) {
        return -1;
    }
    return nal::Type(CodecOf(codec), data);
}

uint64_t RequiredSets(uint32_t codec) {
    return nal::RequiredSets(CodecOf(codec));
}

void Append(const NalUnit& unit, std::vector<uint8_t>* out) {
    out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
    out->insert(out->end(), unit.data, unit.data + unit.size);
}

}  // namespace

// Bytes before the first start code are ignored. For 00 00 00 01 67 AA 00 00 00 01 68, start codes
// match at offsets 1 and 7; the end moves back from 7 to 6, giving units 67 AA and 68. The last
// unit keeps its trailing zeros.
std::vector<NalUnit> SplitAnnexB(uint32_t codec, const uint8_t* data, size_t size) {
    std::vector<NalUnit> units;
    size_t begin = SIZE_MAX;  // the current unit's first byte
    size_t i = 0;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (begin != SIZE_MAX) {
                size_t end = i;
                while (end > begin && data[end - 1] == 0) {
                    --end;  // a four-byte start code's zero, or trailing zeros
                }
                units.push_back(
                    {data + begin, end - begin, TypeOf(codec, data + begin, end - begin)});
            }
            i += 3;
            begin = i;
            continue;
        }
        ++i;
    }
    if (begin != SIZE_MAX && begin < size) {
        units.push_back({data + begin, size - begin, TypeOf(codec, data + begin, size - begin)});
    }
    return units;
}

// The range check comes first because shifting a 64-bit value by a negative count or by 64 and
// more is undefined; units too short for a header have type -1.
bool IsParameterSet(uint32_t codec, int type) {
    return type >= 0 && type < 64 && (RequiredSets(codec) & (uint64_t{1} << type)) != 0;
}

bool IsDelimiter(uint32_t codec, int type) {
    return nal::IsDelimiter(CodecOf(codec), type);
}

bool HasPicture(uint32_t codec, const std::vector<NalUnit>& units) {
    for (const NalUnit& unit : units) {
        if (unit.type >= 0 && nal::IsSlice(CodecOf(codec), unit.type)) {
            return true;
        }
    }
    return false;
}

bool ParameterSets::Complete(const std::vector<NalUnit>& units) const {
    uint64_t seen = 0;
    for (const NalUnit& unit : units) {
        if (IsParameterSet(m_codec, unit.type)) {
            seen |= uint64_t{1} << unit.type;
        }
    }
    // Only required types set bits, so equality means none is missing; repeated sets change
    // nothing.
    return seen == RequiredSets(m_codec);
}

void ParameterSets::Remember(const std::vector<NalUnit>& units) {
    // An incomplete group leaves the earlier one whole, so sets from different frames are never
    // mixed.
    if (!Complete(units)) {
        return;
    }
    m_annexB.clear();
    for (const NalUnit& unit : units) {
        if (IsParameterSet(m_codec, unit.type)) {
            Append(unit, &m_annexB);
        }
    }
}

// A leading delimiter stays first, since it has to open the access unit; the remembered sets
// follow, then the other units. The units must not point into out, which is cleared at the start.
void ParameterSets::Prepend(const std::vector<NalUnit>& units, std::vector<uint8_t>* out) const {
    out->clear();
    size_t first = 0;
    if (!units.empty() && IsDelimiter(m_codec, units[0].type)) {
        Append(units[0], out);
        first = 1;
    }
    out->insert(out->end(), m_annexB.begin(), m_annexB.end());
    for (size_t i = first; i < units.size(); ++i) {
        Append(units[i], out);
    }
}

}  // namespace sluice::cat
