// ReorderBuffer.h - RTP over UDP back in sequence order. A network may swap two packets; taken
// as they come, the swap would look like a loss and cost the frame. A packet that comes early
// is held until the ones before it arrive, or until so many wait behind a missing one that it
// counts as lost. Packets in order, the common case, pass without a copy.
#ifndef SLUICE_AV_RTP_REORDERBUFFER_H
#define SLUICE_AV_RTP_REORDERBUFFER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sluice::av::rtp {

class ReorderBuffer {
public:
    // How many early packets wait for a missing one before it counts as lost: a few packets'
    // time, far less than a frame's at any rate a camera sends.
    static constexpr size_t kWindow = 8;

    enum class Arrival {
        Take,  // next in order: the caller takes it now, as it is
        Held,  // early: Due gives it once its turn comes
        Late,  // its turn is past (a duplicate, or the missing one given up): dropped
    };
    Arrival Arrive(const uint8_t* data, size_t size, uint16_t sequence);

    // The next held packet whose turn has come, valid until the next call; false when the
    // next in order has not come.
    bool Due(const uint8_t** data, size_t* size);

    void Reset();

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        std::vector<uint8_t> bytes;  // grown at the first swap only
    };
    void GiveUpMissing();

    std::array<Slot, 2 * kWindow> m_slots;
    size_t m_held = 0;
    bool m_started = false;
    uint16_t m_next = 0;  // the sequence number expected next
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_REORDERBUFFER_H
