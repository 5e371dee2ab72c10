// Sockets.cpp - POSIX sockets on 127.0.0.1.
#include "Sockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sluice::avtest {
namespace {

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

sockaddr_in LoopbackAddress(int port, const char* host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int ListenTcp(int port, int* bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = LoopbackAddress(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    *bound = PortOf(fd);
    return fd;
}

int ConnectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int BindUdp(int port, int* bound, const char* host) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port, host);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    if (bound != nullptr) {
        *bound = PortOf(fd);
    }
    return fd;
}

UdpPair::~UdpPair() {
    if (rtp >= 0) {
        close(rtp);
    }
    if (rtcp >= 0) {
        close(rtcp);
    }
}

bool UdpPair::Open() {
    // The kernel hands out ports at random: take an even one whose neighbour is free too.
    for (int attempt = 0; attempt < 64; ++attempt) {
        int first = 0;
        const int a = BindUdp(0, &first);
        if (a < 0) {
            return false;
        }
        if (first % 2 == 0 && first < 65535) {
            const int b = BindUdp(first + 1);
            if (b >= 0) {
                rtp = a;
                rtcp = b;
                port = first;
                // A key frame of a 20 Mbit/s stream comes as some 400 KB at once: a reader that
                // is a moment late must not lose it here, where no fault was asked for.
                for (int fd : {rtp, rtcp}) {
                    const int bytes = 4 << 20;
                    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
                        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
                    }
                }
                return true;
            }
        }
        close(a);
    }
    return false;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(timeout.count())) > 0;
}

bool SendAll(int fd, const void* data, size_t size, const std::function<bool()>& keepGoing) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (!keepGoing()) {
            return false;
        }
        pollfd room{fd, POLLOUT, 0};
        poll(&room, 1, 50);
    }
    return true;
}

void SendDatagram(int fd, int port, const void* data, size_t size) {
    const sockaddr_in to = LoopbackAddress(port);
    sendto(fd, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool ReceiveDatagram(int fd, std::vector<uint8_t>* data, Peer* from) {
    data->resize(65536);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const ssize_t n = recvfrom(fd, data->data(), data->size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&address), &size);
    if (n < 0) {
        data->clear();
        return false;
    }
    data->resize(static_cast<size_t>(n));
    if (from != nullptr) {
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
        from->host = host;
        from->port = ntohs(address.sin_port);
    }
    return true;
}

}  // namespace sluice::avtest
