// NalDepacketizer.cpp - single, aggregated and fragmented NAL units, gathered per timestamp.
#include "NalDepacketizer.h"

#include <utility>

namespace sluice::av::rtp {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// H.264's payload types of RTP's own (RFC 6184) and H.265's (RFC 7798).
constexpr int kH264StapA = 24;
constexpr int kH264FuA = 28;
constexpr int kH264Idr = 5;
constexpr int kH265Aggregate = 48;
constexpr int kH265Fragment = 49;
constexpr int kH265FirstIrap = 16;
constexpr int kH265LastIrap = 21;

}  // namespace

// Clearing m_started makes the next Push call Begin, which sets the per-unit flags, so they need
// no reset here. Clearing m_haveSequence keeps the first packet from being judged a gap. The last
// complete unit and the drop count stay.
void NalDepacketizer::Reset() {
    m_started = false;
    m_haveSequence = false;
    m_building.clear();
}

void NalDepacketizer::Begin(uint32_t timestamp) {
    m_started = true;
    m_damaged = false;
    m_inFragment = false;
    m_closed = false;
    m_key = false;
    m_timestamp = timestamp;
    m_building.clear();
}

// Clearing m_started lets Push begin another unit in the same call. A fragment still open here
// means its last piece never came, so such a unit counts as dropped too.
NalDepacketizer::Result NalDepacketizer::Finish() {
    m_started = false;
    const bool whole = !m_damaged && !m_inFragment;
    if (!whole || m_building.empty()) {
        m_building.clear();
        if (!whole) {
            ++m_droppedUnits;
            return Result::Dropped;
        }
        return Result::Pending;
    }
    // The swap copies no bytes: m_unit takes the finished buffer, and m_building the previous
    // unit's, whose capacity clear() keeps.
    std::swap(m_unit, m_building);
    m_building.clear();
    m_unitTimestamp = m_timestamp;
    m_unitKey = m_key;
    return Result::Complete;
}

NalDepacketizer::Result NalDepacketizer::Push(const RtpPacket& packet) {
    // The cast below wraps the expected number, so 65535 is followed by 0. Any number but the
    // expected one counts as a gap, a repeated or late packet included.
    const bool gap = m_haveSequence && packet.sequence != m_nextSequence;
    m_haveSequence = true;
    m_nextSequence = static_cast<uint16_t>(packet.sequence + 1);

    Result result = Result::Pending;
    if (m_started && (m_closed || packet.timestamp != m_timestamp)) {
        // Lost packets between two timestamps may have been the old unit's tail or the new
        // one's head: both are dropped. After the marker they can only be the new one's.
        if (gap && !m_closed) {
            m_damaged = true;
        }
        result = Finish();
    }
    if (!m_started) {
        Begin(packet.timestamp);
    }
    // After a gap the payload is not even read, since the unit will be dropped anyway.
    if (gap || !Take(packet.payload, packet.payloadSize)) {
        m_damaged = true;
    }
    if (packet.marker) {
        // The previous unit has just become m_unit, and finishing this one now would replace it
        // before the caller sees it. So this one stays in m_building, and the next Push finishes
        // it whatever that packet's timestamp.
        if (result == Result::Complete) {
            m_closed = true;
        } else {
            const Result own = Finish();
            result = own == Result::Pending ? result : own;
        }
    }
    return result;
}

int NalDepacketizer::NalType(const uint8_t* nal) const {
    // H.264 keeps the type in the low five bits, so 0x65 gives 5; H.265 in the six bits below the
    // top one, so 0x26 gives 19.
    return m_codec == NalCodec::H264 ? nal[0] & 0x1f : (nal[0] >> 1) & 0x3f;
}

void NalDepacketizer::Note(const uint8_t* nal) {
    const int type = NalType(nal);
    if (m_codec == NalCodec::H264 ? type == kH264Idr
                                  : type >= kH265FirstIrap && type <= kH265LastIrap) {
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
    while (size >= 2) {
        // Each unit follows a big-endian length: 0x01 0x2c is 300. It must fit in what is left
        // before any of the unit is read.
        const size_t length = size_t{data[0]} << 8 | data[1];
        data += 2;
        size -= 2;
        if (length == 0 || length > size) {
            return false;
        }
        Note(data);
        AddNal(nullptr, 0, data, length);
        data += length;
        size -= length;
        any = true;
    }
    // A stray last byte fails the whole aggregate; Push then marks the access unit damaged, so the
    // NAL units already appended are dropped with it.
    return any && size == 0;
}

bool NalDepacketizer::TakeFragment(const uint8_t* header, size_t headerSize, bool first, bool last,
                                   const uint8_t* data, size_t size) {
    if (first == m_inFragment) {
        return false;  // a start inside a fragment, or a piece of one that never started
    }
    if (first) {
        Note(header);
        AddNal(header, headerSize, data, size);
    } else {
        // A later piece continues the same NAL unit, so it gets neither start code nor header.
        m_building.insert(m_building.end(), data, data + size);
    }
    m_inFragment = !last;
    return true;
}

bool NalDepacketizer::Take(const uint8_t* data, size_t size) {
    const size_t headerSize = m_codec == NalCodec::H264 ? 1 : 2;
    // A header alone is a whole NAL unit (end of sequence, end of stream).
    if (size < headerSize) {
        return false;
    }
    const int type = NalType(data);
    const bool single =
        m_codec == NalCodec::H264 ? type >= 1 && type < kH264StapA : type < kH265Aggregate;
    // Both fragment types can be tested without the codec: H.265's type 28 is already single, and
    // H.264's five bits never reach 49.
    if (!single && type != kH264FuA && type != kH265Fragment) {
        if (m_inFragment) {
            return false;
        }
        if (m_codec == NalCodec::H264 ? type == kH264StapA : type == kH265Aggregate) {
            return AddAggregate(data + headerSize, size - headerSize);
        }
        return false;  // interleaved and reserved forms
    }
    if (single) {
        if (m_inFragment) {
            return false;
        }
        Note(data);
        AddNal(nullptr, 0, data, size);
        return true;
    }
    // A fragment: the NAL header comes back from the indicator and the fragment header.
    if (size <= headerSize + 1) {
        return false;
    }
    const uint8_t fu = data[headerSize];
    const bool first = (fu & 0x80) != 0;
    const bool last = (fu & 0x40) != 0;
    uint8_t header[2];
    if (m_codec == NalCodec::H264) {
        // Indicator 0x7c and fragment header 0x85 give 0x65: the top three bits of the one, the
        // type of the other.
        header[0] = static_cast<uint8_t>((data[0] & 0xe0) | (fu & 0x1f));
    } else {
        // First byte 0x62 and fragment header 0x93 give 0x26, type 19; the second header byte is
        // taken unchanged.
        header[0] = static_cast<uint8_t>((data[0] & 0x81) | (fu & 0x3f) << 1);
        header[1] = data[1];
    }
    return TakeFragment(header, headerSize, first, last, data + headerSize + 1,
                        size - headerSize - 1);
}

}  // namespace sluice::av::rtp
