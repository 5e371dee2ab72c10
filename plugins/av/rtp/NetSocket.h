// NetSocket.h - the few socket calls the plugin's own RTSP reader and the relay in front of
// FFmpeg make: a TCP connection with a deadline that a stop cuts short, a listener on loopback,
// non-blocking reads and writes, a pair of UDP ports for RTP and RTCP that take datagrams only
// from the server, and a wait on several sockets at once.
// NetSocketPosix.cpp holds them for POSIX systems.
#ifndef SLUICE_AV_RTP_NETSOCKET_H
#define SLUICE_AV_RTP_NETSOCKET_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sluice::av::rtp {

class Socket {
public:
    Socket() = default;
    explicit Socket(intptr_t handle) : m_handle(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Valid() const { return m_handle >= 0; }
    intptr_t Handle() const { return m_handle; }
    void Close();

private:
    intptr_t m_handle = -1;
};

enum class NetResult { Ok, Refused, TimedOut, Stopped, Failed };

// Connects to `host` (a name or an address) at `port`, each address it resolves to in turn,
// within `timeoutMs` in all; `running` is asked every few ms and a false ends the wait.
// `*error` says what went wrong, in words.
NetResult ConnectTcp(const std::string& host, int port, int timeoutMs,
                     const std::function<bool()>& running, Socket* out, std::string* error);

// Sends all of `data` on a connected socket, within `timeoutMs`.
bool SendAll(const Socket& socket, const void* data, size_t size, int timeoutMs);

// Sends what the socket takes of `data` now, without waiting: > 0 the bytes sent, -1 none for
// now, -2 a failure.
long SendSome(const Socket& socket, const void* data, size_t size);

// Listens on 127.0.0.1 at a port the system picks, `*port`.
bool ListenLoopback(Socket* listener, int* port);
// A connection waiting on `listener`, taken without waiting; false when none is.
bool AcceptConnection(const Socket& listener, Socket* accepted);

// What is there to read, at most `size` bytes, without waiting: > 0 the bytes read, 0 the
// peer closed the connection, -1 nothing yet, -2 a failure.
long ReceiveSome(const Socket& socket, void* data, size_t size);

// Two UDP sockets on neighbouring ports, RTP's even and RTCP's next, on the local address
// `tcp` is connected from; `*rtpPort` is the even one.
bool OpenUdpPair(const Socket& tcp, Socket* rtp, Socket* rtcp, int* rtpPort);

// A host and port: the one a connected socket talks to, or a datagram's sender.
struct Peer {
    alignas(8) unsigned char address[128] = {};
};
bool PeerOf(const Socket& tcp, Peer* peer);
bool SameHost(const Peer& a, const Peer& b);
int PortOf(const Peer& peer);
Peer WithPort(const Peer& peer, int port);

// One datagram, without waiting, as ReceiveSome, with its sender in `*from`.
long ReceiveDatagram(const Socket& udp, void* data, size_t size, Peer* from);

// Sends one datagram to `to`, without waiting; false when it did not go out.
bool SendDatagram(const Socket& udp, const Peer& to, const void* data, size_t size);

// Asks for a receive buffer of `bytes` and gives what the system granted (it caps the request
// at its own limit, net.core.rmem_max on Linux), or -1.
int SetReceiveBuffer(const Socket& socket, int bytes);

// Waits up to `timeoutMs` for one of `sockets` (invalid ones left out) to have something to
// read; `ready[i]` says which. False when nothing came (or the wait failed).
bool WaitReadable(const Socket* const* sockets, size_t count, int timeoutMs, bool* ready);

// One socket of a wait on many: what to wait for, and what came.
struct SocketWait {
    const Socket* socket = nullptr;  // an invalid one is left out
    bool write = false;              // room to write is waited for too
    bool readable = false;           // set by WaitSockets: something to read, or an error
    bool writable = false;
};
constexpr size_t kMostWaited = 128;
// Waits up to `timeoutMs` for one of `waits` (at most kMostWaited). False when nothing came
// (or the wait failed).
bool WaitSockets(SocketWait* waits, size_t count, int timeoutMs);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_NETSOCKET_H
