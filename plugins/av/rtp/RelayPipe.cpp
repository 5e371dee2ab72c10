// RelayPipe.cpp - the input buffer and the capped output queue.
#include "RelayPipe.h"

#include <cstring>

namespace sluice::av::rtp {
namespace {

constexpr size_t kLongestInterleaved = 4 + 65535;

}  // namespace

InBuffer::InBuffer(const FramingLimits& limits)
    : m_capacity(limits.longestHead + limits.longestBody + kLongestInterleaved),
      m_bytes(new uint8_t[m_capacity]) {}

InBuffer::Filled InBuffer::Fill(const Socket& socket) {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (m_capacity - m_end < kLongestInterleaved) {
        std::memmove(m_bytes.get(), m_bytes.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        return Filled::Failed;
    }
    const long got = ReceiveSome(socket, m_bytes.get() + m_end, m_capacity - m_end);
    if (got > 0) {
        m_end += static_cast<size_t>(got);
        return Filled::Some;
    }
    return got == 0 ? Filled::Closed : got == -1 ? Filled::Nothing : Filled::Failed;
}

void OutQueue::Append(const void* data, size_t size) {
    if (m_begin > 0 && m_begin >= m_bytes.size() / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_begin));
        m_begin = 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

bool OutQueue::Message(const void* data, size_t size) {
    if (m_bytes.size() - m_begin + size > 2 * m_mostMedia) {
        return false;
    }
    Append(data, size);
    return true;
}

bool OutQueue::Media(const void* data, size_t size) {
    if (m_bytes.size() - m_begin + size > m_mostMedia) {
        return false;
    }
    Append(data, size);
    return true;
}

bool OutQueue::Flush(const Socket& socket) {
    while (!Empty()) {
        const long sent = SendSome(socket, m_bytes.data() + m_begin, m_bytes.size() - m_begin);
        if (sent == -1) {
            return true;
        }
        if (sent < 0) {
            return false;
        }
        m_begin += static_cast<size_t>(sent);
    }
    Clear();
    return true;
}

bool OutQueue::FlushAll(const Socket& socket, int timeoutMs) {
    if (!Empty() &&
        !SendAll(socket, m_bytes.data() + m_begin, m_bytes.size() - m_begin, timeoutMs)) {
        return false;
    }
    Clear();
    return true;
}

void OutQueue::Clear() {
    m_bytes.clear();
    m_begin = 0;
}

}  // namespace sluice::av::rtp
