// NalDepacketizer.h - H.264 and H.265 RTP payloads back into Annex-B access units, each handed
// on at the packet that carries the RTP marker: the frame's last one, so that a frame leaves as
// soon as its last byte is in, not when the next frame begins.
//
// Single NAL units, aggregates (STAP-A; H.265's AP) and fragments (FU-A; H.265's FU) are read;
// interleaved modes (STAP-B, MTAP, FU-B, DONL) are not, and a server offers them only when
// asked. Every NAL unit gets a four-byte start code.
//
// Loss costs what was lost and no more: the unit is handed on marked damaged, with what arrived
// of it in order: its whole NAL units, and a fragmented one cut short by a loss up to the loss (a
// decoder reads the slice's first macroblocks and conceals the rest), never with a gap inside a
// NAL unit. A whole frame dropped for one packet would silence a stream of large key frames
// under the lightest loss. A unit left with no slice at all is dropped, and so is one that grows
// past kLongestUnit (a hostile or broken stream of fragments that never end): memory stays
// bounded whatever comes.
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
    // No camera's access unit comes near this: 8 MiB is several seconds of a 20 Mbit/s stream.
    static constexpr size_t kLongestUnit = 8 * 1024 * 1024;

    explicit NalDepacketizer(NalCodec codec) : m_codec(codec) {}

    enum class Result {
        Pending,   // the unit goes on
        Complete,  // Unit() holds an access unit (Damaged() says whether whole)
        Dropped,   // a unit was lost entirely
    };

    // Takes the stream's next packet in sequence order. A unit also ends, without its marker,
    // when a packet of another timestamp comes: a server that never sets the marker still
    // works, a frame late. One Push completes one unit at most; where a packet would end two
    // (the one before it and its own), its own leaves with the next packet.
    Result Push(const RtpPacket& packet);

    // The unit of the last Complete: valid until the next Push.
    const uint8_t* Data() const { return m_unit.data(); }
    uint8_t* Data() { return m_unit.data(); }
    size_t Size() const { return m_unit.size(); }
    uint32_t Timestamp() const { return m_unitTimestamp; }
    // A key slice (IDR, IRAP) is in it, whole or up to a loss.
    bool Key() const { return m_unitKey; }
    // Packets of it were lost (or damaged): NAL units of it may be missing or cut short.
    bool Damaged() const { return m_unitDamaged; }

    // Counts since the start, or the last Reset: units lost entirely (those too long among
    // them), units handed on damaged, and units dropped for their length.
    uint64_t DroppedUnits() const { return m_droppedUnits; }
    uint64_t DamagedUnits() const { return m_damagedUnits; }
    uint64_t OversizedUnits() const { return m_oversizedUnits; }

    // Ends the unit under way as its marker would: the stream is over (a BYE), and no packet
    // of another timestamp will come to end it.
    Result Flush();

    // Forgets the unit under way (a new session: sequence numbers start again).
    void Reset();

private:
    Result Finish();
    void Begin(uint32_t timestamp);
    bool Take(const uint8_t* data, size_t size);
    bool TakeFragment(const uint8_t* header, bool first, bool last, const uint8_t* data,
                      size_t size);
    // Ends a fragmented NAL unit that is under way where a piece of it is lost: kept up to the
    // loss where more than its header came, the rest of its pieces dropped.
    void LoseFragment();
    bool Fits(size_t more);
    void AddNal(const uint8_t* header, size_t headerSize, const uint8_t* data, size_t size);
    bool AddAggregate(const uint8_t* data, size_t size);
    void NoteWhole(int type);

    NalCodec m_codec;
    // The unit being gathered, and the last complete one, which is handed out: gathering
    // starts in the other buffer, so a unit stays valid while the next packet arrives. Both
    // keep their capacity: in steady state no frame allocates.
    std::vector<uint8_t> m_building;
    std::vector<uint8_t> m_unit;
    bool m_started = false;  // m_building holds a unit under way
    bool m_damaged = false;
    bool m_oversized = false;    // the unit passed kLongestUnit: the rest of it is dropped
    bool m_inFragment = false;   // a fragmented NAL unit is open at the end of m_building
    size_t m_fragmentStart = 0;  // where it begins, its start code included
    int m_fragmentType = 0;
    bool m_skipFragment = false;  // the pieces left of a fragmented unit already lost
    bool m_closed = false;        // the unit's marker came; it leaves with the next packet
    bool m_key = false;
    size_t m_slices = 0;  // slices in the unit, whole or cut short
    uint32_t m_timestamp = 0;
    bool m_haveSequence = false;
    uint16_t m_nextSequence = 0;
    uint32_t m_unitTimestamp = 0;
    bool m_unitKey = false;
    bool m_unitDamaged = false;
    uint64_t m_droppedUnits = 0;
    uint64_t m_damagedUnits = 0;
    uint64_t m_oversizedUnits = 0;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_NALDEPACKETIZER_H
