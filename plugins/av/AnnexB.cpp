// AnnexB.cpp - avcC / hvcC records, length-prefixed and Annex-B packets.
#include "AnnexB.h"

#include <cstring>
#include <utility>

namespace sluice::av {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

uint32_t ReadBigEndian(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

bool LooksAnnexB(const uint8_t* data, size_t size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

bool StartsWithLongStartCode(const uint8_t* data, size_t size) {
    return size > sizeof kStartCode && std::memcmp(data, kStartCode, sizeof kStartCode) == 0;
}

void Append(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    out->insert(out->end(), kStartCode, kStartCode + sizeof kStartCode);
    out->insert(out->end(), data, data + size);
}

// A reader over a record that fails once it would run past the end.
struct Cursor {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    uint32_t Take(int bytes) {
        if (!ok || left < static_cast<size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint32_t v = ReadBigEndian(p, bytes);
        p += bytes;
        left -= bytes;
        return v;
    }
    const uint8_t* Skip(size_t bytes) {
        if (!ok || left < bytes) {
            ok = false;
            return nullptr;
        }
        const uint8_t* at = p;
        p += bytes;
        left -= bytes;
        return at;
    }
};

}  // namespace

bool AnnexBWriter::SetExtradata(const uint8_t* data, size_t size) {
    m_parameterSets.clear();
    m_lengthSize = 0;
    if (size == 0) {
        return true;
    }
    if (LooksAnnexB(data, size)) {
        size_t prefix = 0;
        SplitAnnexB(data, size, true, &prefix);
        RememberParameterSets(m_nals.size());
        return true;
    }
    Cursor c{data, size};
    if (c.Take(1) != 1) {
        return false;  // configurationVersion
    }
    if (m_codec == NalCodec::H264) {
        c.Skip(3);  // profile, compatibility, level
        const int lengthSize = static_cast<int>(c.Take(1) & 3) + 1;
        for (int table = 0; table < 2 && c.ok; ++table) {
            // SPS count in the low five bits, then a byte of PPS count.
            const uint32_t count = table == 0 ? (c.Take(1) & 0x1f) : c.Take(1);
            for (uint32_t i = 0; i < count && c.ok; ++i) {
                const uint32_t length = c.Take(2);
                const uint8_t* nal = c.Skip(length);
                if (nal != nullptr && length > 0) {
                    m_parameterSets.emplace_back(nal, nal + length);
                }
            }
        }
        if (!c.ok) {
            return false;
        }
        m_lengthSize = lengthSize;
        return true;
    }
    c.Skip(20);  // profile tier level, constraint flags, ... up to lengthSizeMinusOne
    const int lengthSize = static_cast<int>(c.Take(1) & 3) + 1;
    const uint32_t arrays = c.Take(1);
    for (uint32_t a = 0; a < arrays && c.ok; ++a) {
        c.Take(1);  // completeness and NAL type; the type is read from each NAL itself
        const uint32_t count = c.Take(2);
        for (uint32_t i = 0; i < count && c.ok; ++i) {
            const uint32_t length = c.Take(2);
            const uint8_t* nal = c.Skip(length);
            if (nal != nullptr && length > 0 &&
                sluice::nal::IsParameterSet(m_codec, NalType(nal))) {
                m_parameterSets.emplace_back(nal, nal + length);
            }
        }
    }
    if (!c.ok) {
        return false;
    }
    m_lengthSize = lengthSize;
    return true;
}

bool AnnexBWriter::SplitLengthPrefixed(const uint8_t* data, size_t size, size_t* prefix,
                                       bool* empty) {
    m_nals.clear();
    *prefix = SIZE_MAX;
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < static_cast<size_t>(m_lengthSize)) {
            return false;
        }
        const size_t length = ReadBigEndian(data + pos, m_lengthSize);
        pos += m_lengthSize;
        if (length > size - pos) {
            return false;
        }
        if (length == 0) {
            *empty = true;
        } else {
            if (*prefix == SIZE_MAX && sluice::nal::IsSlice(m_codec, NalType(data + pos))) {
                *prefix = m_nals.size();
            }
            m_nals.push_back({data + pos, length});
        }
        pos += length;
    }
    if (*prefix == SIZE_MAX) {
        *prefix = m_nals.size();
    }
    return true;
}

void AnnexBWriter::SplitAnnexB(const uint8_t* data, size_t size, bool whole, size_t* prefix) {
    // Each NAL runs from after a start code (00 00 01) to the next start code, less the zero
    // bytes in front of it (the fourth byte of a long start code, or trailing zeros). memchr
    // finds the candidates for the 01 byte many times faster than a loop over every byte.
    m_nals.clear();
    *prefix = SIZE_MAX;
    size_t begin = SIZE_MAX;
    size_t i = 0;  // where the next start code may begin at the earliest
    while (i + 2 < size) {
        const void* hit = std::memchr(data + i + 2, 1, size - i - 2);
        if (hit == nullptr) {
            break;
        }
        const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        if (data[one - 1] != 0 || data[one - 2] != 0) {
            i = one - 1;
            continue;
        }
        if (begin != SIZE_MAX) {
            size_t end = one - 2;
            while (end > begin && data[end - 1] == 0) {
                --end;
            }
            if (end > begin) {
                m_nals.push_back({data + begin, end - begin});
            }
        }
        begin = one + 1;
        i = begin;
        if (*prefix == SIZE_MAX && begin < size &&
            sluice::nal::IsSlice(m_codec, NalType(data + begin))) {
            *prefix = m_nals.size();
            if (!whole) {
                return;  // the rest of the packet is not needed
            }
        }
    }
    if (begin == SIZE_MAX) {
        if (size > 0) {
            m_nals.push_back({data, size});  // no start code: one bare NAL
            if (sluice::nal::IsSlice(m_codec, NalType(data))) {
                *prefix = 0;
            }
        }
    } else if (begin < size) {
        m_nals.push_back({data + begin, size - begin});
    }
    if (*prefix == SIZE_MAX) {
        *prefix = m_nals.size();
    }
}

bool AnnexBWriter::SameSets(int type, size_t count) const {
    // The packet's sets of `type`, in order, against the current ones of that type.
    size_t current = 0;
    for (size_t i = 0; i < count; ++i) {
        const Nal& nal = m_nals[i];
        if (NalType(nal.data) != type) {
            continue;
        }
        while (current < m_parameterSets.size() &&
               NalType(m_parameterSets[current].data()) != type) {
            ++current;
        }
        if (current == m_parameterSets.size() || m_parameterSets[current].size() != nal.size ||
            std::memcmp(m_parameterSets[current].data(), nal.data, nal.size) != 0) {
            return false;
        }
        ++current;
    }
    for (; current < m_parameterSets.size(); ++current) {
        if (NalType(m_parameterSets[current].data()) == type) {
            return false;  // the current ones have more of this kind
        }
    }
    return true;
}

void AnnexBWriter::RememberParameterSets(size_t count) {
    // A packet's sets replace the current ones of their own kinds only: a camera that sends a
    // new PPS alone keeps its SPS (and VPS), which later key frames still need in front. Sets
    // that are already the current ones change nothing, and cost no allocation: many sources
    // repeat them in front of every key frame.
    bool seen[64] = {};
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        const int type = NalType(m_nals[i].data);
        if (!sluice::nal::IsParameterSet(m_codec, type) || seen[type]) {
            continue;
        }
        seen[type] = true;
        if (SameSets(type, count)) {
            continue;
        }
        size_t kept = 0;
        for (size_t k = 0; k < m_parameterSets.size(); ++k) {
            if (NalType(m_parameterSets[k].data()) != type) {
                std::swap(m_parameterSets[kept++], m_parameterSets[k]);
            }
        }
        m_parameterSets.resize(kept);
        for (size_t k = i; k < count; ++k) {
            if (NalType(m_nals[k].data) == type) {
                m_parameterSets.emplace_back(m_nals[k].data, m_nals[k].data + m_nals[k].size);
            }
        }
        changed = true;
    }
    if (changed) {
        // In the order a decoder needs them: VPS, SPS, PPS (the kinds' types rise that way).
        // An insertion sort: stable, and it moves vectors without allocating.
        for (size_t k = 1; k < m_parameterSets.size(); ++k) {
            for (size_t j = k; j > 0 && NalType(m_parameterSets[j - 1].data()) >
                                            NalType(m_parameterSets[j].data());
                 --j) {
                std::swap(m_parameterSets[j - 1], m_parameterSets[j]);
            }
        }
    }
}

void AnnexBWriter::WriteUnit(bool key, std::vector<uint8_t>* out) const {
    out->clear();
    size_t next = 0;
    if (key) {
        bool present[64] = {};
        for (const Nal& nal : m_nals) {
            present[NalType(nal.data)] = true;
        }
        if (!m_nals.empty() && sluice::nal::IsDelimiter(m_codec, NalType(m_nals[0].data))) {
            Append(m_nals[0].data, m_nals[0].size, out);
            next = 1;
        }
        // Each missing kind goes after the packet's own sets of earlier kinds: a decoder takes
        // a PPS only after its SPS, and an H.265 SPS only after its VPS (the sets are kept in
        // that order).
        for (const auto& set : m_parameterSets) {
            const int type = NalType(set.data());
            if (present[type]) {
                continue;
            }
            size_t until = next;
            for (size_t i = next; i < m_nals.size(); ++i) {
                const int own = NalType(m_nals[i].data);
                if (sluice::nal::IsSlice(m_codec, own)) {
                    break;
                }
                if (sluice::nal::IsParameterSet(m_codec, own) && own < type) {
                    until = i + 1;
                }
            }
            for (; next < until; ++next) {
                Append(m_nals[next].data, m_nals[next].size, out);
            }
            Append(set.data(), set.size(), out);
        }
    }
    for (; next < m_nals.size(); ++next) {
        Append(m_nals[next].data, m_nals[next].size, out);
    }
}

bool AnnexBWriter::Convert(uint8_t* data, size_t size, bool writable, bool key,
                           std::vector<uint8_t>* scratch, Payload* unit) {
    size_t prefix = 0;
    bool empty = false;
    // The format follows the extradata alone: a length prefix can itself look like a start code.
    if (m_lengthSize > 0) {
        if (!SplitLengthPrefixed(data, size, &prefix, &empty)) {
            return false;
        }
    } else {
        SplitAnnexB(data, size, false, &prefix);
    }
    RememberParameterSets(prefix);

    bool lacking = false;
    if (key) {
        bool present[64] = {};
        for (size_t i = 0; i < prefix; ++i) {
            present[NalType(m_nals[i].data)] = true;
        }
        for (const auto& set : m_parameterSets) {
            lacking = lacking || !present[NalType(set.data())];
        }
    }
    if (!lacking) {
        if (m_lengthSize == 0 && StartsWithLongStartCode(data, size)) {
            *unit = {data, size};
            return true;
        }
        if (m_lengthSize == 4 && writable && !empty) {
            for (const Nal& nal : m_nals) {
                std::memcpy(const_cast<uint8_t*>(nal.data) - sizeof kStartCode, kStartCode,
                            sizeof kStartCode);
            }
            *unit = {data, size};
            return true;
        }
    }
    if (m_lengthSize == 0) {
        SplitAnnexB(data, size, true, &prefix);  // every NAL, to write each with a long code
    }
    WriteUnit(key, scratch);
    *unit = {scratch->data(), scratch->size()};
    return true;
}

bool AnnexBWriter::Convert(const uint8_t* data, size_t size, bool key, std::vector<uint8_t>* out) {
    Payload unit;
    // Not writable: the packet is only read.
    if (!Convert(const_cast<uint8_t*>(data), size, false, key, out, &unit)) {
        return false;
    }
    if (unit.data != out->data()) {
        out->assign(unit.data, unit.data + unit.size);
    }
    return true;
}

}  // namespace sluice::av
