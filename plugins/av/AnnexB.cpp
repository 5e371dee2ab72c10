// AnnexB.cpp - avcC / hvcC records, length-prefixed and Annex-B packets.
#include "AnnexB.h"

#include <algorithm>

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

int AnnexBWriter::NalType(const uint8_t* nal) const {
    return m_codec == NalCodec::H264 ? (nal[0] & 0x1f) : ((nal[0] >> 1) & 0x3f);
}

bool AnnexBWriter::IsParameterSet(int type) const {
    // H.264: SPS 7, PPS 8. H.265: VPS 32, SPS 33, PPS 34.
    return m_codec == NalCodec::H264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
}

bool AnnexBWriter::IsDelimiter(int type) const {
    return m_codec == NalCodec::H264 ? type == 9 : type == 35;
}

bool AnnexBWriter::SetExtradata(const uint8_t* data, size_t size) {
    m_parameterSets.clear();
    m_lengthSize = 0;
    if (size == 0) {
        return true;
    }
    if (LooksAnnexB(data, size)) {
        std::vector<Nal> nals;
        SplitAnnexB(data, size, &nals);
        RememberParameterSets(nals);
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
            if (nal != nullptr && length > 0 && IsParameterSet(NalType(nal))) {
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

bool AnnexBWriter::SplitLengthPrefixed(const uint8_t* data, size_t size,
                                       std::vector<Nal>* nals) const {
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
        if (length > 0) {
            nals->push_back({data + pos, length});
        }
        pos += length;
    }
    return true;
}

void AnnexBWriter::SplitAnnexB(const uint8_t* data, size_t size, std::vector<Nal>* nals) {
    // Each NAL runs from after a start code (00 00 01) to the next start code, less the zero
    // bytes in front of it (the fourth byte of a long start code, or trailing zeros).
    size_t i = 0;
    size_t begin = SIZE_MAX;
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (begin != SIZE_MAX) {
                size_t end = i;
                while (end > begin && data[end - 1] == 0) {
                    --end;
                }
                if (end > begin) {
                    nals->push_back({data + begin, end - begin});
                }
            }
            i += 3;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin == SIZE_MAX) {
        if (size > 0) {
            nals->push_back({data, size});  // no start code: one bare NAL
        }
        return;
    }
    if (begin < size) {
        nals->push_back({data + begin, size - begin});
    }
}

void AnnexBWriter::RememberParameterSets(const std::vector<Nal>& nals) {
    // A packet's sets replace the current ones of their own kinds only: a camera that sends a
    // new PPS alone keeps its SPS (and VPS), which later key frames still need in front.
    bool replaced[64] = {};
    bool changed = false;
    for (const Nal& nal : nals) {
        const int type = NalType(nal.data);
        if (!IsParameterSet(type)) {
            continue;
        }
        if (!replaced[type]) {
            m_parameterSets.erase(std::remove_if(m_parameterSets.begin(), m_parameterSets.end(),
                                                 [&](const std::vector<uint8_t>& set) {
                                                     return NalType(set.data()) == type;
                                                 }),
                                  m_parameterSets.end());
            replaced[type] = true;
        }
        m_parameterSets.emplace_back(nal.data, nal.data + nal.size);
        changed = true;
    }
    if (changed) {
        // In the order a decoder needs them: VPS, SPS, PPS (the kinds' types rise that way).
        std::stable_sort(m_parameterSets.begin(), m_parameterSets.end(),
                         [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                             return NalType(a.data()) < NalType(b.data());
                         });
    }
}

bool AnnexBWriter::Convert(const uint8_t* data, size_t size, bool key, std::vector<uint8_t>* out) {
    out->clear();
    m_nals.clear();
    // The format follows the extradata alone: a length prefix can itself look like a start code.
    if (m_lengthSize > 0) {
        if (!SplitLengthPrefixed(data, size, &m_nals)) {
            return false;
        }
    } else {
        SplitAnnexB(data, size, &m_nals);
    }
    RememberParameterSets(m_nals);

    bool present[64] = {};
    for (const Nal& nal : m_nals) {
        present[NalType(nal.data)] = true;
    }
    size_t next = 0;
    if (key) {
        if (!m_nals.empty() && IsDelimiter(NalType(m_nals[0].data))) {
            Append(m_nals[0].data, m_nals[0].size, out);
            next = 1;
        }
        for (const auto& set : m_parameterSets) {
            if (!present[NalType(set.data())]) {
                Append(set.data(), set.size(), out);
            }
        }
    }
    for (; next < m_nals.size(); ++next) {
        Append(m_nals[next].data, m_nals[next].size, out);
    }
    return true;
}

}  // namespace sluice::av
