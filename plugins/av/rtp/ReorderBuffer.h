// ReorderBuffer.h - RTP over UDP back in sequence order. A network may swap packets; taken as
// they come, a swap would look like a loss and cost what the packet carried. A packet that comes
// early is held until the ones before it arrive, but never for long: a missing packet counts as
// lost once the first packet behind it has waited `wait` (of the order of a frame interval), or
// once the buffer is full. Packets in order, the common case, pass without a copy.
#ifndef SLUICE_AV_RTP_REORDERBUFFER_H
#define SLUICE_AV_RTP_REORDERBUFFER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "RtpPacket.h"

namespace sluice::av::rtp {

class ReorderBuffer {
public:
    using Clock = std::chrono::steady_clock;
    // Early packets held at most: at 20 Mbit/s a frame interval's worth, and a bound on the
    // memory a flood of out-of-order packets can take.
    static constexpr size_t kCapacity = 256;

    explicit ReorderBuffer(std::chrono::milliseconds wait = std::chrono::milliseconds(40));

    enum class Arrival {
        Take,  // next in order: the caller takes it now, as it is
        Held,  // early: Due gives it once its turn comes
        Late,  // its turn is past (a duplicate, or the missing one given up): dropped
    };
    // `packet` is parsed from bytes the caller owns only for the call; a held packet is copied.
    Arrival Arrive(const RtpPacket& packet, Clock::time_point now);

    // The next held packet whose turn has come, valid until the next call: its predecessors
    // arrived, or were waited for long enough, or the buffer is full. False when none is due.
    bool Due(Clock::time_point now, RtpPacket* packet);

    // When the wait for the missing packet runs out, if a packet is held.
    std::optional<Clock::time_point> Deadline() const;

    // Sequence numbers given up as lost so far.
    uint64_t GivenUp() const { return m_givenUp; }

    void Reset();

private:
    struct Slot {
        bool used = false;
        Clock::time_point arrival;
        RtpPacket packet;            // its payload points into `bytes`
        std::vector<uint8_t> bytes;  // grown at the first swaps only
    };
    void GiveUpMissing();

    std::chrono::milliseconds m_wait;
    std::vector<Slot> m_slots;
    size_t m_held = 0;
    bool m_started = false;
    uint16_t m_next = 0;  // the sequence number expected next
    uint64_t m_givenUp = 0;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_REORDERBUFFER_H
