// NetSocketPosix.cpp - sockets on POSIX: getaddrinfo, non-blocking connect and accept, poll.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "NetSocket.h"

namespace sluice::av::rtp {
namespace {

using Clock = std::chrono::steady_clock;
// A slice also bounds how late a stop is noticed: ConnectTcp calls running() only after a poll of
// at most this length has come back empty.
constexpr int kSliceMs = 20;  // how often a wait looks at the stop
// The UDP ports tried for RTP, as FFmpeg's own RTSP client takes them.
constexpr int kLowestPort = 5000;
// OpenUdpPair draws from 2500 to 32499 and doubles, so RTP gets an even port from 5000 to 64998
// and RTCP reaches 64999 at most.
constexpr int kHighestPort = 65000;
constexpr int kPortTries = 64;

// An invalid Socket gives -1 here, which makes the system calls below fail with EBADF instead of
// touching some other descriptor.
int Fd(const Socket& socket) {
    return static_cast<int>(socket.Handle());
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Never negative, because poll takes a negative timeout as forever. Part of a millisecond is cut
// off, so 0.9 ms left already counts as expired.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Compares addresses only and leaves the ports out. An IPv4 address and its IPv6-mapped form
// differ in family and so do not match, and neither do two addresses of an unknown family, such as
// those of two blank Peers.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr,
                           sizeof(in6_addr)) == 0;
    }
    return false;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken over; the self-check
        // above keeps an object from closing what it is about to keep.
        Close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

void Socket::Close() {
    if (m_handle >= 0) {
        close(static_cast<int>(m_handle));
        // Clearing the handle makes a second Close, or the destructor after it, do nothing.
        // Otherwise it could close an unrelated descriptor that the system has since given the
        // same number.
        m_handle = -1;
    }
}

NetResult ConnectTcp(const std::string& host, int port, int timeoutMs,
                     const std::function<bool()>& running, Socket* out, std::string* error) {
    // One deadline covers the name lookup and all addresses together: a lookup or a first address
    // that uses up most of the time leaves only the rest to those that follow.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // getaddrinfo does not wait on a stop; a name that the resolver cannot answer is its own
    // wait, as in FFmpeg's client.
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        *error = std::string("cannot resolve ") + host + ": " + gai_strerror(resolved);
        return NetResult::Failed;
    }
    // Holds the outcome of the last address tried, so when all fail the caller learns why the
    // final one did. A stop or the deadline ends the loop at once, without trying further
    // addresses.
    NetResult result = NetResult::Failed;
    *error = "no address to connect to";
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        Socket socket(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                               address->ai_protocol));
        if (!socket.Valid() || !SetNonBlocking(Fd(socket))) {
            *error = std::strerror(errno);
            continue;
        }
        if (connect(Fd(socket), address->ai_addr, address->ai_addrlen) != 0 &&
            errno != EINPROGRESS) {
            *error = std::strerror(errno);
            result = errno == ECONNREFUSED ? NetResult::Refused : NetResult::Failed;
            continue;
        }
        // The connect goes on in the background, and the socket turns writable once it has
        // succeeded or failed. One that succeeded at once passes through the same poll without
        // waiting.
        pollfd wait{Fd(socket), POLLOUT, 0};
        int polled = 0;
        while ((polled = poll(&wait, 1, std::min(kSliceMs, RemainingMs(deadline)))) == 0 ||
               (polled < 0 && errno == EINTR)) {
            // The stop is asked before the deadline, so when both apply the result is Stopped.
            // Both early returns must free the address list themselves; the other ways out reach
            // the call after the loop.
            if (!running()) {
                freeaddrinfo(found);
                return NetResult::Stopped;
            }
            if (RemainingMs(deadline) == 0) {
                freeaddrinfo(found);
                *error = "timed out";
                return NetResult::TimedOut;
            }
        }
        int failure = 0;
        socklen_t size = sizeof failure;
        // Being writable does not mean being connected: SO_ERROR tells how the attempt ended, with
        // 0 for success. When poll itself failed, its errno is used instead.
        if (polled < 0 || getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
            failure = errno;
        }
        if (failure != 0) {
            *error = std::strerror(failure);
            result = failure == ECONNREFUSED ? NetResult::Refused : NetResult::Failed;
            // Leaving the iteration destroys the local Socket, so a failed attempt's descriptor is
            // closed before the next address is tried.
            continue;
        }
        const int on = 1;
        // Turns off Nagle's algorithm, so that small requests go out at once instead of being held
        // back for an acknowledgement.
        setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        *out = std::move(socket);
        result = NetResult::Ok;
        break;
    }
    freeaddrinfo(found);
    return result;
}

// Works on a non-blocking socket by sending until the kernel's buffer is full, then waiting for
// room. On false, part of the data may already have gone out, so a message must not simply be sent
// again on the same connection.
bool SendAll(const Socket& socket, const void* data, size_t size, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE error;
        // without it SIGPIPE would by default end the whole process.
        const ssize_t sent = send(Fd(socket), bytes, size, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        // Reached when the socket took nothing. A poll that runs out is not judged here: the loop
        // tries one more send, and the deadline check then ends it.
        pollfd wait{Fd(socket), POLLOUT, 0};
        if (RemainingMs(deadline) == 0 || poll(&wait, 1, RemainingMs(deadline)) < 0) {
            return false;
        }
    }
    return true;
}

long SendSome(const Socket& socket, const void* data, size_t size) {
    const ssize_t sent = send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
        return static_cast<long>(sent);
    }
    // An interrupted call counts as none for now, so the caller tries again later instead of
    // giving up the connection.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

bool ListenLoopback(Socket* listener, int* port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback, the port cannot be reached from other hosts. The port number stays 0,
    // which asks the system for a free one; getsockname then reads back the one chosen, and so
    // must come after bind.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!socket.Valid() || !SetNonBlocking(Fd(socket)) ||
        bind(Fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(Fd(socket), 4) != 0 ||
        getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return false;
    }
    *port = ntohs(address.sin_port);
    *listener = std::move(socket);
    return true;
}

bool AcceptConnection(const Socket& listener, Socket* accepted) {
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for here; without it a later read could block the caller's loop.
    Socket socket(accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket.Valid()) {
        return false;
    }
    const int on = 1;
    setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *accepted = std::move(socket);
    return true;
}

// `size` must not be 0: recv would then return 0, which callers take for a closed connection.
long ReceiveSome(const Socket& socket, void* data, size_t size) {
    const ssize_t got = recv(Fd(socket), data, size, 0);
    if (got >= 0) {
        return static_cast<long>(got);
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
}

// Draws random even ports until that port and the next one can both be bound, and gives up after
// kPortTries draws. The outputs are written only on success.
bool OpenUdpPair(const Socket& tcp, Socket* rtp, Socket* rtcp, int* rtpPort) {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (getsockname(Fd(tcp), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return false;
    }
    std::minstd_rand pick(std::random_device{}());
    std::uniform_int_distribution<int> even(kLowestPort / 2, kHighestPort / 2 - 1);
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const int port = even(pick) * 2;
        // Declared inside the loop so that a half-bound pair is closed before the next try: if
        // 6000 binds but 6001 is taken, 6000 is released again.
        Socket pair[2];
        bool bound = true;
        for (int i = 0; i < 2 && bound; ++i) {
            // Starts from the TCP connection's local address and replaces only the port, so the
            // pair has the same family and interface as the connection to the server.
            sockaddr_storage address = local;
            const auto number = htons(static_cast<uint16_t>(port + i));
            if (address.ss_family == AF_INET) {
                reinterpret_cast<sockaddr_in&>(address).sin_port = number;
            } else {
                reinterpret_cast<sockaddr_in6&>(address).sin6_port = number;
            }
            pair[i] = Socket(::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            bound = pair[i].Valid() && SetNonBlocking(Fd(pair[i])) &&
                    bind(Fd(pair[i]), reinterpret_cast<sockaddr*>(&address), size) == 0;
        }
        if (bound) {
            *rtp = std::move(pair[0]);
            *rtcp = std::move(pair[1]);
            *rtpPort = port;
            return true;
        }
    }
    return false;
}

bool PeerOf(const Socket& tcp, Peer* peer) {
    // Peer hides a sockaddr_storage in plain bytes to keep the socket headers out of NetSocket.h.
    // The functions below copy it whole in and out with memcpy, which needs this size.
    static_assert(sizeof peer->address >= sizeof(sockaddr_storage));
    socklen_t size = sizeof(sockaddr_storage);
    return getpeername(Fd(tcp), reinterpret_cast<sockaddr*>(peer->address), &size) == 0;
}

bool SameHost(const Peer& a, const Peer& b) {
    sockaddr_storage first;
    sockaddr_storage second;
    std::memcpy(&first, a.address, sizeof first);
    std::memcpy(&second, b.address, sizeof second);
    return SameHost(first, second);
}

int PortOf(const Peer& peer) {
    sockaddr_storage address;
    std::memcpy(&address, peer.address, sizeof address);
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    // A Peer that was never filled in has neither family and gives -1, which equals no real port.
    return -1;
}

Peer WithPort(const Peer& peer, int port) {
    sockaddr_storage address;
    std::memcpy(&address, peer.address, sizeof address);
    const auto number = htons(static_cast<uint16_t>(port));
    if (address.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in&>(address).sin_port = number;
    } else if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = number;
    }
    Peer out;
    std::memcpy(out.address, &address, sizeof address);
    return out;
}

// A result of 0 is an empty datagram, not a closed connection as in ReceiveSome. A datagram longer
// than `size` is cut short and its rest lost, and `*from` is written only when one was read.
long ReceiveDatagram(const Socket& udp, void* data, size_t size, Peer* from) {
    sockaddr_storage sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t got =
        recvfrom(Fd(udp), data, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
    }
    std::memcpy(from->address, &sender, sizeof sender);
    return static_cast<long>(got);
}

bool SendDatagram(const Socket& udp, const Peer& to, const void* data, size_t size) {
    sockaddr_storage address;
    std::memcpy(&address, to.address, sizeof address);
    // The length has to fit the family, since sendto rejects an IPv6 address given with the
    // shorter IPv4 length.
    const socklen_t length =
        address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    return sendto(Fd(udp), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                  length) == static_cast<ssize_t>(size);
}

int SetReceiveBuffer(const Socket& socket, int bytes) {
    // The result is not checked because the size read back below is what counts. If 1000000 is
    // asked for and the limit is 212992, Linux reports 425984 and the caller gets 212992.
    setsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t size = sizeof granted;
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0) {
        return -1;
    }
    // Linux doubles what it grants, for its own bookkeeping, and reports the double.
    return granted / 2;
}

bool WaitReadable(const Socket* const* sockets, size_t count, int timeoutMs, bool* ready) {
    pollfd waits[4];
    size_t used = 0;
    size_t which[4];
    for (size_t i = 0; i < count && used < 4; ++i) {
        ready[i] = false;
        if (sockets[i] != nullptr && sockets[i]->Valid()) {
            waits[used] = pollfd{Fd(*sockets[i]), POLLIN, 0};
            // Left-out sockets leave no gap in `waits`, so `which` keeps the caller's index: with
            // only the second of two sockets valid, waits[0] stands for ready[1].
            which[used++] = i;
        }
    }
    const int polled = poll(waits, used, timeoutMs);
    if (polled <= 0) {
        return false;
    }
    for (size_t i = 0; i < used; ++i) {
        // Errors and hang-ups count as readable, so that the caller reads and learns of them from
        // the result.
        ready[which[i]] = (waits[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
    return true;
}

bool WaitSockets(SocketWait* waits, size_t count, int timeoutMs) {
    pollfd polls[kMostWaited];
    size_t which[kMostWaited];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        // Cleared for every entry before the poll, so no flag from an earlier round survives a
        // timeout, a failure or a socket that is left out.
        waits[i].readable = waits[i].writable = false;
        if (used < kMostWaited && waits[i].socket != nullptr && waits[i].socket->Valid()) {
            const short events = static_cast<short>(POLLIN | (waits[i].write ? POLLOUT : 0));
            polls[used] = pollfd{Fd(*waits[i].socket), events, 0};
            which[used++] = i;
        }
    }
    // With no valid socket this is a plain sleep of `timeoutMs`, which keeps a caller's loop from
    // spinning.
    const int polled = poll(polls, used, timeoutMs);
    if (polled <= 0) {
        return false;
    }
    for (size_t i = 0; i < used; ++i) {
        SocketWait& wait = waits[which[i]];
        wait.readable = (polls[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        // An error wakes a writer too, so that its next send reports the failure.
        wait.writable = (polls[i].revents & (POLLOUT | POLLERR)) != 0;
    }
    return true;
}

}  // namespace sluice::av::rtp
