// NalDepacketizer.h - H.264 and H.265 RTP payloads back into Annex-B access units, each handed
// on at the packet that carries the RTP marker: the frame's last one, so that a frame leaves as
// soon as its last byte is in, not when the next frame begins.
//
// Single NAL units, aggregates (STAP-A; H.265's AP) and fragments (FU-A; H.265's FU) are read;
// interleaved modes (STAP-B, MTAP, FU-B, DONL) are not, and a server offers them only when
// asked. Every NAL unit gets a four-byte start code. A sequence gap damages the unit it falls in,
// which is dropped whole: a decoder copes with a missing frame better than with a torn one.
#ifndef SLUICE_AV_RTP_NALDEPACKETIZER_H
#define SLUICE_AV_RTP_NALDEPACKETIZER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnnexB.h"
#include "RtpPacket.h"

namespace sluice::av::rtp {

class NalDepacketizer {
public:
    explicit NalDepacketizer(NalCodec codec) : m_codec(codec) {}

    enum class Result {
        Pending,   // the unit goes on
        Complete,  // Unit() holds a whole access unit
        Dropped,   // a unit was damaged and is gone
    };

    // Takes the stream's next packet in arrival order. A unit also ends, without its marker,
    // when a packet of another timestamp comes: a server that never sets the marker still
    // works, a frame late. One Push completes one unit at most; where a packet would end two
    // (the one before it and its own), its own leaves with the next packet.
    Result Push(const RtpPacket& packet);

    // The unit of the last Complete: valid until the next Push.
    const uint8_t* Data() const { return m_unit.data(); }
    uint8_t* Data() { return m_unit.data(); }
    size_t Size() const { return m_unit.size(); }
    uint32_t Timestamp() const { return m_unitTimestamp; }
    bool Key() const { return m_unitKey; }

    // Units dropped whole so far (a Push that completes one may have dropped another first).
    uint64_t DroppedUnits() const { return m_droppedUnits; }

    // Forgets the unit under way (a new session: sequence numbers start again).
    void Reset();

private:
    Result Finish();
    void Begin(uint32_t timestamp);
    bool Take(const uint8_t* data, size_t size);
    bool TakeFragment(const uint8_t* header, size_t headerSize, bool first, bool last,
                      const uint8_t* data, size_t size);
    void AddNal(const uint8_t* header, size_t headerSize, const uint8_t* data, size_t size);
    bool AddAggregate(const uint8_t* data, size_t size);
    int NalType(const uint8_t* nal) const;
    void Note(const uint8_t* nal);

    NalCodec m_codec;
    // The unit being gathered, and the last complete one, which is handed out: gathering
    // starts in the other buffer, so a unit stays valid while the next packet arrives. Both
    // keep their capacity: in steady state no frame allocates.
    std::vector<uint8_t> m_building;
    std::vector<uint8_t> m_unit;
    bool m_started = false;  // m_building holds a unit under way
    bool m_damaged = false;
    bool m_inFragment = false;  // a fragmented NAL unit is open at the end of m_building
    bool m_closed = false;      // the unit's marker came; it leaves with the next packet
    bool m_key = false;
    uint32_t m_timestamp = 0;
    bool m_haveSequence = false;
    uint16_t m_nextSequence = 0;
    uint32_t m_unitTimestamp = 0;
    bool m_unitKey = false;
    uint64_t m_droppedUnits = 0;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_NALDEPACKETIZER_H
