// NalDepacketizer.cpp - single, aggregated and fragmented NAL units, gathered per timestamp.
#include "NalDepacketizer.h"

#include <utility>

#include "NalTypes.h"

namespace sluice::av::rtp {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

void NalDepacketizer::Reset() {
    m_started = false;
    m_haveSequence = false;
    m_building.clear();
    m_droppedUnits = m_damagedUnits = m_oversizedUnits = 0;
}

void NalDepacketizer::Begin(uint32_t timestamp) {
    m_started = true;
    m_damaged = false;
    m_oversized = false;
    m_inFragment = false;
    m_skipFragment = false;
    m_closed = false;
    m_key = false;
    m_slices = 0;
    m_timestamp = timestamp;
    m_building.clear();
}

NalDepacketizer::Result NalDepacketizer::Finish() {
    m_started = false;
    if (m_inFragment) {
        LoseFragment();  // its end never came
    }
    if (m_oversized || (m_damaged && m_slices == 0)) {
        m_building.clear();
        ++m_droppedUnits;
        return Result::Dropped;
    }
    if (m_building.empty()) {
        return Result::Pending;
    }
    std::swap(m_unit, m_building);
    m_building.clear();
    m_unitTimestamp = m_timestamp;
    m_unitKey = m_key;
    m_unitDamaged = m_damaged;
    if (m_damaged) {
        ++m_damagedUnits;
    }
    return Result::Complete;
}

NalDepacketizer::Result NalDepacketizer::Flush() {
    return m_started ? Finish() : Result::Pending;
}

NalDepacketizer::Result NalDepacketizer::Push(const RtpPacket& packet) {
    const bool gap = m_haveSequence && packet.sequence != m_nextSequence;
    m_haveSequence = true;
    m_nextSequence = static_cast<uint16_t>(packet.sequence + 1);

    Result result = Result::Pending;
    if (m_started && (m_closed || packet.timestamp != m_timestamp)) {
        // Lost packets between two timestamps may have been the old unit's tail or the new
        // one's head: both are damaged. After the marker they can only be the new one's.
        if (gap && !m_closed) {
            m_damaged = true;
        }
        result = Finish();
    }
    if (!m_started) {
        Begin(packet.timestamp);
    }
    if (gap) {
        m_damaged = true;
        if (m_inFragment) {
            LoseFragment();
        }
    }
    if (!Take(packet.payload, packet.payloadSize)) {
        m_damaged = true;
    }
    if (packet.marker) {
        if (result == Result::Complete) {
            m_closed = true;
        } else {
            const Result own = Finish();
            result = own == Result::Pending ? result : own;
        }
    }
    return result;
}

void NalDepacketizer::LoseFragment() {
    // What came of the unit before the loss is its head, whole and in order: a decoder reads
    // the slice's first macroblocks from it and conceals the rest. What came after the loss
    // cannot be put anywhere, and goes.
    const size_t head = m_fragmentStart + sizeof kStartCode + nal::HeaderSize(m_codec);
    if (m_building.size() > head) {
        NoteWhole(m_fragmentType);
    } else {
        m_building.resize(m_fragmentStart);
    }
    m_inFragment = false;
    m_skipFragment = true;
    m_damaged = true;
}

bool NalDepacketizer::Fits(size_t more) {
    if (m_oversized) {
        return false;
    }
    if (m_building.size() + more <= kLongestUnit) {
        return true;
    }
    m_oversized = true;
    m_inFragment = false;
    ++m_oversizedUnits;
    // The capacity stays at most kLongestUnit and a little: it is reused by the next unit.
    m_building.clear();
    return false;
}

void NalDepacketizer::NoteWhole(int type) {
    if (nal::IsSlice(m_codec, type)) {
        ++m_slices;
    }
    if (nal::IsKeySlice(m_codec, type)) {
        m_key = true;
    }
}

void NalDepacketizer::AddNal(const uint8_t* header, size_t headerSize, const uint8_t* data,
                             size_t size) {
    m_building.insert(m_building.end(), kStartCode, kStartCode + sizeof kStartCode);
    m_building.insert(m_building.end(), header, header + headerSize);
    m_building.insert(m_building.end(), data, data + size);
}

bool NalDepacketizer::AddAggregate(const uint8_t* data, size_t size) {
    bool any = false;
    const size_t headerSize = nal::HeaderSize(m_codec);
    while (size >= 2) {
        const size_t length = size_t{data[0]} << 8 | data[1];
        data += 2;
        size -= 2;
        if (length < headerSize || length > size) {
            return false;
        }
        if (!Fits(sizeof kStartCode + length)) {
            return true;
        }
        AddNal(nullptr, 0, data, length);
        NoteWhole(nal::Type(m_codec, data));
        data += length;
        size -= length;
        any = true;
    }
    return any && size == 0;
}

bool NalDepacketizer::TakeFragment(const uint8_t* header, bool first, bool last,
                                   const uint8_t* data, size_t size) {
    const size_t headerSize = nal::HeaderSize(m_codec);
    if (first) {
        bool whole = true;
        if (m_inFragment) {
            LoseFragment();  // the one before never ended
            whole = false;
        }
        m_skipFragment = false;
        if (!Fits(sizeof kStartCode + headerSize + size)) {
            return whole;
        }
        m_fragmentStart = m_building.size();
        m_fragmentType = nal::Type(m_codec, header);
        AddNal(header, headerSize, data, size);
        m_inFragment = !last;
        if (last) {
            NoteWhole(m_fragmentType);
        }
        return whole;
    }
    if (m_skipFragment) {
        // The rest of a unit already lost (and counted): dropped quietly up to its end.
        m_skipFragment = !last;
        return true;
    }
    if (!m_inFragment) {
        return false;  // a piece of one that never started
    }
    if (!Fits(size)) {
        return true;
    }
    m_building.insert(m_building.end(), data, data + size);
    if (last) {
        m_inFragment = false;
        NoteWhole(m_fragmentType);
    }
    return true;
}

bool NalDepacketizer::Take(const uint8_t* data, size_t size) {
    if (m_oversized) {
        return true;  // the unit is gone already; counted once
    }
    const size_t headerSize = nal::HeaderSize(m_codec);
    // A header alone is a whole NAL unit (end of sequence, end of stream).
    if (size < headerSize) {
        return false;
    }
    const int type = nal::Type(m_codec, data);
    if (nal::IsRtpFragment(m_codec, type)) {
        // The NAL header comes back from the indicator and the fragment header.
        if (size <= headerSize + 1) {
            return false;
        }
        const uint8_t fu = data[headerSize];
        uint8_t header[2];
        if (m_codec == NalCodec::H264) {
            header[0] = static_cast<uint8_t>((data[0] & 0xe0) | (fu & 0x1f));
        } else {
            header[0] = static_cast<uint8_t>((data[0] & 0x81) | (fu & 0x3f) << 1);
            header[1] = data[1];
        }
        return TakeFragment(header, (fu & 0x80) != 0, (fu & 0x40) != 0, data + headerSize + 1,
                            size - headerSize - 1);
    }
    // Any other form ends a fragmented unit under way: its end was lost.
    bool whole = true;
    if (m_inFragment) {
        LoseFragment();
        whole = false;
    }
    m_skipFragment = false;
    if (nal::IsRtpSingle(m_codec, type)) {
        if (Fits(sizeof kStartCode + size)) {
            AddNal(nullptr, 0, data, size);
            NoteWhole(type);
        }
        return whole;
    }
    if (nal::IsRtpAggregate(m_codec, type)) {
        return AddAggregate(data + headerSize, size - headerSize) && whole;
    }
    return false;  // interleaved and reserved forms
}

}  // namespace sluice::av::rtp
