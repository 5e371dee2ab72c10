// Sockets.h - the loopback sockets of the av tests' own servers and clients: listening,
// connecting, UDP pairs bound to the ports a server announces, and sends that give up when their
// owner stops instead of blocking on a peer that reads nothing.
#ifndef SLUICE_TESTS_AV_SOCKETS_H
#define SLUICE_TESTS_AV_SOCKETS_H

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sluice::avtest {

// 127.0.0.1 (or `host`) and `port`.
sockaddr_in LoopbackAddress(int port, const char* host = "127.0.0.1");

// A TCP socket listening on 127.0.0.1:`port` (0: a free one), or -1; its port in `*bound`.
int ListenTcp(int port, int* bound);
// A TCP connection to 127.0.0.1:`port`, or -1.
int ConnectTcp(int port);
// A UDP socket bound to `host`:`port` (0: a free one), or -1; its port in `*bound` when not null.
int BindUdp(int port, int* bound = nullptr, const char* host = "127.0.0.1");

// Two UDP sockets on 127.0.0.1 with adjacent ports, the first even, as RTP and RTCP take them.
struct UdpPair {
    UdpPair() = default;
    ~UdpPair();
    UdpPair(const UdpPair&) = delete;
    UdpPair& operator=(const UdpPair&) = delete;
    bool Open();
    int rtp = -1;
    int rtcp = -1;
    int port = 0;  // rtp's; rtcp's is port + 1
};

// The port a datagram came from, and its host as text.
struct Peer {
    std::string host;
    int port = 0;
};

// True when `fd` has something to read within `timeout`.
bool WaitReadable(int fd, std::chrono::milliseconds timeout);

// Writes all of `data` to a stream socket, waiting for room as long as `keepGoing` holds (asked
// every 50 ms). False when the peer is gone or `keepGoing` gave up first.
bool SendAll(int fd, const void* data, size_t size, const std::function<bool()>& keepGoing);
inline bool SendAll(int fd, const std::string& data, const std::function<bool()>& keepGoing) {
    return SendAll(fd, data.data(), data.size(), keepGoing);
}

// One datagram to 127.0.0.1:`port`; a full queue drops it, as a network would.
void SendDatagram(int fd, int port, const void* data, size_t size);
// One datagram waiting on `fd` (without waiting), into `*data`, its sender in `*from` when not
// null; false when none was there.
bool ReceiveDatagram(int fd, std::vector<uint8_t>* data, Peer* from = nullptr);

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_SOCKETS_H
