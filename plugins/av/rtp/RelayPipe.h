// RelayPipe.h - the bytes of the relay's TCP connections on their way: what was read from
// FFmpeg and not yet taken (whole items within RTSP's framing limits), and what waits to be
// written to either side, capped so that a peer that stops reading costs media, not memory.
#ifndef SLUICE_AV_RTP_RELAYPIPE_H
#define SLUICE_AV_RTP_RELAYPIPE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

private:
    size_t m_capacity;
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_begin = 0;
    size_t m_end = 0;
};

class OutQueue {
public:
    // Media waits while less than `mostMedia` bytes do; messages up to twice that.
    explicit OutQueue(size_t mostMedia) : m_mostMedia(mostMedia) {}

    // Queues a message (an answer, a request). False when even that does not fit: the peer
    // reads nothing, and the connection is to be closed.
    bool Message(const void* data, size_t size);
    // Queues an interleaved frame; false when it is dropped for a full queue.
    bool Media(const void* data, size_t size);

    // Writes what the socket takes now. False when it failed.
    bool Flush(const Socket& socket);
    // Writes all that waits within `timeoutMs`, before a request of the relay's own.
    bool FlushAll(const Socket& socket, int timeoutMs);
    bool Empty() const { return m_begin == m_bytes.size(); }
    void Clear();

private:
    void Append(const void* data, size_t size);

    size_t m_mostMedia;
    std::vector<uint8_t> m_bytes;
    size_t m_begin = 0;  // what was written already
};

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RELAYPIPE_H
