// ReorderBuffer.cpp - early packets held in slots, released in sequence order.
#include "ReorderBuffer.h"

namespace sluice::av::rtp {
namespace {

// A jump this far either way is no swap: the sender started again (a new sequence, a server
// that restarted its pipeline), and the packet is taken as the new start.
constexpr int kRestart = 512;

}  // namespace

void ReorderBuffer::Reset() {
    for (Slot& slot : m_slots) {
        slot.used = false;
    }
    m_held = 0;
    m_started = false;
}

ReorderBuffer::Arrival ReorderBuffer::Arrive(const uint8_t* data, size_t size, uint16_t sequence) {
    const int ahead = static_cast<int16_t>(static_cast<uint16_t>(sequence - m_next));
    if (!m_started || ahead >= kRestart || ahead <= -kRestart) {
        Reset();
        m_started = true;
        m_next = static_cast<uint16_t>(sequence + 1);
        return Arrival::Take;
    }
    if (ahead < 0) {
        return Arrival::Late;
    }
    if (ahead == 0) {
        m_next = static_cast<uint16_t>(sequence + 1);
        return Arrival::Take;
    }
    for (const Slot& slot : m_slots) {
        if (slot.used && slot.sequence == sequence) {
            return Arrival::Late;  // a duplicate of one already held
        }
    }
    for (Slot& slot : m_slots) {
        if (!slot.used) {
            slot.used = true;
            slot.sequence = sequence;
            slot.bytes.assign(data, data + size);
            ++m_held;
            break;
        }
    }
    if (m_held >= kWindow) {
        GiveUpMissing();
    }
    return Arrival::Held;
}

void ReorderBuffer::GiveUpMissing() {
    // The earliest held packet is next; what was missing before it is lost.
    int earliest = 1 << 16;
    for (const Slot& slot : m_slots) {
        if (slot.used) {
            const int ahead = static_cast<uint16_t>(slot.sequence - m_next);
            earliest = ahead < earliest ? ahead : earliest;
        }
    }
    m_next = static_cast<uint16_t>(m_next + earliest);
}

bool ReorderBuffer::Due(const uint8_t** data, size_t* size) {
    if (m_held == 0) {
        return false;
    }
    for (Slot& slot : m_slots) {
        if (slot.used && slot.sequence == m_next) {
            slot.used = false;
            --m_held;
            m_next = static_cast<uint16_t>(m_next + 1);
            *data = slot.bytes.data();
            *size = slot.bytes.size();
            return true;
        }
    }
    return false;
}

}  // namespace sluice::av::rtp
