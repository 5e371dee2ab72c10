// InBuffer.cpp - reading into the buffer, what was taken moved out of the way.
#include "InBuffer.h"

#include <cstring>

namespace sluice::av::rtp {
namespace {

// The four-byte interleaved header ($, channel, 16-bit length) and the longest payload that length
// can state.
constexpr size_t kLongestInterleaved = 4 + 65535;

}  // namespace

InBuffer::InBuffer(const FramingLimits& limits)
    : m_capacity(limits.longestHead + limits.longestBody + kLongestInterleaved),
      m_bytes(new uint8_t[m_capacity]) {}

InBuffer::Filled InBuffer::Fill(const Socket& socket) {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_capacity - m_end < kLongestInterleaved) {
        // Source and destination may overlap, hence memmove; a pointer taken from Pending() before
        // this no longer marks the same bytes.
        std::memmove(m_bytes.get(), m_bytes.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // Asking for zero bytes could return 0, which below means Closed.
    if (m_end == m_capacity) {
        return Filled::Failed;
    }
    const long got = ReceiveSome(socket, m_bytes.get() + m_end, m_capacity - m_end);
    if (got > 0) {
        m_end += static_cast<size_t>(got);
        return Filled::Some;
    }
    // Of the negative results only -1 leaves the connection usable.
    return got == 0 ? Filled::Closed : got == -1 ? Filled::Nothing : Filled::Failed;
}

}  // namespace sluice::av::rtp
