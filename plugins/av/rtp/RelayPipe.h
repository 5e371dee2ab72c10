// RelayPipe.h - what waits to be written to either side of the relay's TCP connections, capped
// so that a peer that stops reading costs media, not memory. What was read and not yet taken
// waits in an InBuffer (InBuffer.h).
#ifndef SLUICE_AV_RTP_RELAYPIPE_H
#define SLUICE_AV_RTP_RELAYPIPE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "InBuffer.h"
#include "NetSocket.h"

namespace sluice::av::rtp {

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
