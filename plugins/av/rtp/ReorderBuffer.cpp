// ReorderBuffer.cpp - early packets held in slots, released in sequence order or by time.
#include "ReorderBuffer.h"

namespace sluice::av::rtp {
namespace {

// A jump this far either way is no swap: the sender started again (a new sequence, a server
// that restarted its pipeline), and the packet is taken as the new start.
constexpr int kRestart = 3000;

}  // namespace

ReorderBuffer::ReorderBuffer(std::chrono::milliseconds wait) : m_wait(wait), m_slots(kCapacity) {}

void ReorderBuffer::Reset() {
    for (Slot& slot : m_slots) {
        slot.used = false;
    }
    m_held = 0;
    m_started = false;
}

ReorderBuffer::Arrival ReorderBuffer::Arrive(const RtpPacket& packet, Clock::time_point now) {
    const int ahead = static_cast<int16_t>(static_cast<uint16_t>(packet.sequence - m_next));
    if (!m_started || ahead >= kRestart || ahead <= -kRestart) {
        Reset();
        m_started = true;
        m_next = static_cast<uint16_t>(packet.sequence + 1);
        return Arrival::Take;
    }
    if (ahead < 0) {
        return Arrival::Late;
    }
    if (ahead == 0) {
        // Next in line, also where later ones wait behind it: taken as it is.
        m_next = static_cast<uint16_t>(packet.sequence + 1);
        return Arrival::Take;
    }
    Slot* free = nullptr;
    for (Slot& slot : m_slots) {
        if (slot.used && slot.packet.sequence == packet.sequence) {
            return Arrival::Late;  // a duplicate of one already held
        }
        if (!slot.used && free == nullptr) {
            free = &slot;
        }
    }
    if (free == nullptr) {
        // Full: the earliest held packet goes next, so a slot comes free once it is taken.
        GiveUpMissing();
        return Arrival::Late;
    }
    free->used = true;
    free->arrival = now;
    free->bytes.assign(packet.payload, packet.payload + packet.payloadSize);
    free->packet = packet;
    free->packet.payload = free->bytes.data();
    ++m_held;
    return Arrival::Held;
}

void ReorderBuffer::GiveUpMissing() {
    // The earliest held packet is next; what was missing before it is lost.
    int earliest = 1 << 16;
    for (const Slot& slot : m_slots) {
        if (slot.used) {
            const int ahead = static_cast<uint16_t>(slot.packet.sequence - m_next);
            earliest = ahead < earliest ? ahead : earliest;
        }
    }
    if (earliest < (1 << 16)) {
        m_givenUp += static_cast<uint64_t>(earliest);
        m_next = static_cast<uint16_t>(m_next + earliest);
    }
}

std::optional<ReorderBuffer::Clock::time_point> ReorderBuffer::Deadline() const {
    if (m_held == 0) {
        return std::nullopt;
    }
    std::optional<Clock::time_point> first;
    for (const Slot& slot : m_slots) {
        if (slot.used && (!first || slot.arrival < *first)) {
            first = slot.arrival;
        }
    }
    return *first + m_wait;
}

bool ReorderBuffer::Due(Clock::time_point now, RtpPacket* packet) {
    if (m_held == 0) {
        return false;
    }
    for (int round = 0; round < 2; ++round) {
        for (Slot& slot : m_slots) {
            if (slot.used && slot.packet.sequence == m_next) {
                slot.used = false;
                --m_held;
                m_next = static_cast<uint16_t>(m_next + 1);
                *packet = slot.packet;
                return true;
            }
        }
        // Nothing next in line: the missing one has been waited for long enough, or a full
        // buffer cannot wait for it (the next early packet would find no slot)?
        const std::optional<Clock::time_point> deadline = Deadline();
        if (round > 0 || !deadline || (now < *deadline && m_held < kCapacity)) {
            return false;
        }
        GiveUpMissing();
    }
    return false;
}

}  // namespace sluice::av::rtp
