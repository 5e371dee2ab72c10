// RelayPipe.cpp - the capped output queue.
#include "RelayPipe.h"

#include <cstring>

namespace sluice::av::rtp {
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
