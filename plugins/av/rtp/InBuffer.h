// InBuffer.h - the bytes read from an RTSP connection and not yet taken: room for the longest
// head and body the framing limits let in, and a whole interleaved frame behind them, so that
// every item NextFramed can give fits. The client's connection and the relay's both read into
// one.
#ifndef SLUICE_AV_RTP_INBUFFER_H
#define SLUICE_AV_RTP_INBUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "NetSocket.h"
#include "RtspFraming.h"

namespace sluice::av::rtp {

class InBuffer {
public:
    explicit InBuffer(const FramingLimits& limits);

    enum class Filled { Some, Nothing, Closed, Failed };
    // Reads what `socket` has, without waiting. Failed also for a buffer full of an item that
    // does not fit, which the limits keep from happening.
    Filled Fill(const Socket& socket);
    const uint8_t* Pending() const { return m_bytes.get() + m_begin; }
    size_t PendingSize() const { return m_end - m_begin; }
    void Consume(size_t bytes) { m_begin += bytes; }
    void Clear() { m_begin = m_end = 0; }

private:
    size_t m_capacity;
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_begin = 0;
    size_t m_end = 0;
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_INBUFFER_H
