// RelayWatch.cpp - the source, its losses and progress, the unit cap, BYEs.
#include "RelayWatch.h"

#include <cstring>

#include "RtpPacket.h"

namespace sluice::av::rtp {
namespace {

// A source heard from this recently holds the track: another one's packets are dropped, as
// the own client drops them. After that long a silence the other is taken as the source now.
constexpr auto kSourceSilence = std::chrono::seconds(1);
constexpr uint8_t kBye = 203;

uint32_t Read32(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

void TrackWatch::Named(uint32_t ssrc) {
    if (!m_heard) {
        m_haveSsrc = true;
        m_ssrc = ssrc;
    }
}

void TrackWatch::Latch(uint32_t ssrc, Clock::time_point now) {
    m_lostBefore += m_lost;
    m_lost = 0;
    m_stats = ReceptionStats();
    m_haveSsrc = true;
    m_heard = false;
    m_ssrc = ssrc;
    m_lastOwn = now;
    m_inUnit = false;
}

bool TrackWatch::Rtp(const uint8_t* data, size_t size, Clock::time_point now, bool* moved) {
    *moved = false;
    RtpPacket packet;
    if (!ParseRtp(data, size, &packet)) {
        return false;
    }
    if (!m_haveSsrc) {
        Latch(packet.ssrc, now);
    } else if (packet.ssrc != m_ssrc) {
        // A source SETUP named and never heard from gives way at once: some cameras name
        // another than they send from.
        if (m_heard && now - m_lastOwn < kSourceSilence) {
            return false;
        }
        Latch(packet.ssrc, now);
    }
    const bool first = !m_heard;
    m_heard = true;
    m_lastOwn = now;
    m_stats.Received(packet.sequence, packet.timestamp, now);
    const int32_t lost = m_stats.Block(m_ssrc, now).cumulativeLost;
    m_lost = lost > 0 ? static_cast<uint64_t>(lost) : 0;
    const bool ahead =
        first || static_cast<int16_t>(static_cast<uint16_t>(packet.sequence - m_highest)) > 0;
    if (ahead) {
        m_highest = packet.sequence;
    }

    if (!m_inUnit || packet.timestamp != m_unitTime) {
        m_inUnit = true;
        m_unitTime = packet.timestamp;
        m_unitBytes = 0;
        m_unitCut = false;
    }
    m_unitBytes += packet.payloadSize;
    m_unitCut = m_unitCut || m_unitBytes > m_longestUnit;
    if (packet.marker) {
        m_inUnit = false;  // the next packet begins another unit, whatever its time
    }
    if (m_unitCut) {
        ++m_dropped;
        return false;
    }
    *moved = ahead;
    return true;
}

uint64_t TrackWatch::Lost() const {
    return m_lostBefore + m_lost + m_dropped;
}

size_t TrackWatch::Rtcp(uint8_t* data, size_t size, bool byeTrusted, bool* bye) const {
    *bye = false;
    size_t read = 0;
    size_t written = 0;
    while (size - read >= 4) {
        const uint8_t* packet = data + read;
        const size_t length = 4 + size_t{4} * (size_t{packet[2]} << 8 | packet[3]);
        if ((packet[0] >> 6) != 2 || length > size - read) {
            break;  // what follows a malformed packet is not read, nor passed on
        }
        bool keep = true;
        if (packet[1] == kBye) {
            bool own = false;
            const unsigned count = packet[0] & 0x1f;
            for (unsigned i = 0; i < count && 4 + 4 * (i + 1) <= length; ++i) {
                own = own || (m_haveSsrc && Read32(packet + 4 + 4 * i) == m_ssrc);
            }
            keep = own && byeTrusted;
            *bye = *bye || keep;
        }
        if (keep) {
            std::memmove(data + written, packet, length);
            written += length;
        }
        read += length;
    }
    return written;
}

}  // namespace sluice::av::rtp
