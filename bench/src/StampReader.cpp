// StampReader.cpp - poll, read and memmem on a pipe; a minimal RTSP client for the floor.
#include "StampReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FrameStamp.h"

namespace sluice_bench {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a client may take to its first frame.
constexpr auto kLongestStart = std::chrono::seconds(20);

// The numbers of the frames seen: counts the ones skipped.
struct Numbers {
    // False until the first frame, which has no predecessor and so can never count as a gap.
    bool seen = false;
    uint64_t last = 0;
    void Take(uint64_t number, bool counting, StampSamples* samples) {
        // With last at 7, a frame numbered 10 adds 2, for 8 and 9. A number that repeats or goes
        // backwards adds 1, because the unsigned subtraction would wrap to a huge count there.
        if (seen && number != last + 1 && counting) {
            samples->gaps += number > last ? number - last - 1 : 1;
        }
        // Updated outside the window too, so the first counted frame is compared with the last one
        // of the settling time and not with a stale number.
        seen = true;
        last = number;
    }
};

// True only when one send takes the whole text. MSG_NOSIGNAL turns a connection closed by the peer
// into a failed send, where SIGPIPE would by default end the process.
bool SendText(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads an RTSP answer up to its blank line; false when the connection ends first.
bool ReadAnswer(int fd, std::string* rest) {
    char chunk[2048];
    // The search runs before any recv, so an answer already left in `rest` by an earlier call is
    // used without waiting on the socket.
    while (rest->find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        rest->append(chunk, static_cast<size_t>(got));
    }
    // Only the answer is dropped. Bytes after the blank line may be the first interleaved packets,
    // and ReadFloor goes on from them.
    rest->erase(0, rest->find("\r\n\r\n") + 4);
    return true;
}

// Binds two loopback UDP sockets to neighbouring ports, RTP on the even one and RTCP on the next.
// It returns the first and stores the second in `rtcp`, and the caller closes both. A failed
// attempt closes what it opened, and after 100 of them the result is -1.
int OpenUdpPair(int* rtcp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int rtp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still zero here, so the kernel picks one and getsockname writes it back into
        // `address`. An odd port is given up; 40000 is kept, and 40001 is tried for RTCP.
        if (bind(rtp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(rtp, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ntohs(address.sin_port) % 2 != 0) {
            close(rtp);
            continue;
        }
        *rtcp = socket(AF_INET, SOCK_DGRAM, 0);
        address.sin_port = htons(static_cast<uint16_t>(ntohs(address.sin_port) + 1));
        if (bind(*rtcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(rtp);
            close(*rtcp);
            continue;
        }
        // Asks for 4 MiB, so that a burst of packets waits in the kernel. A packet dropped for
        // lack of room would show up as a gap. The kernel may grant less.
        const int buffer = 4 << 20;
        setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        return rtp;
    }
    return -1;
}

}  // namespace

// Each pass waits for output, reads one chunk and takes every complete stamp out of it. A timeout,
// the end of the output or a read error ends the loop, and the samples gathered so far are
// returned.
StampSamples ReadStamps(int fd, std::chrono::milliseconds warm, std::chrono::milliseconds window) {
    StampSamples samples;
    Numbers numbers;
    // Until the first stamp, the client is still starting: the window follows it.
    Clock::time_point from = Clock::time_point::max();
    // One deadline with two uses: the limit for the first stamp, and from then on the end of the
    // window.
    Clock::time_point until = Clock::now() + kLongestStart;
    std::string buffer;
    size_t scan = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[65536];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        // Taken once, right after the read and before the search, so that scanning the buffer adds
        // nothing to the latency. Stamps that arrive in the same chunk share this time.
        const uint64_t now = MonotonicNs();
        const bool counting = Clock::now() >= from;
        buffer.append(chunk, static_cast<size_t>(got));
        // Fixed for the whole chunk: if several stamps come in the first one, each moves the
        // window again and the last decides. None of them is counted, since `from` was still at
        // its maximum when `counting` was set.
        const bool first = from == Clock::time_point::max();
        for (;;) {
            const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
            const void* at =
                memmem(data + scan, buffer.size() - scan, kStampUuid, sizeof kStampUuid);
            if (at == nullptr) {
                // Keep what could be the start of a stamp cut by the read.
                scan = buffer.size() > kStampPayloadSize ? buffer.size() - kStampPayloadSize : 0;
                break;
            }
            const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(at) - data);
            // The identifier is here but its payload is not complete. The scan stays at its start,
            // so the next read finds the stamp again, whole.
            if (buffer.size() - offset < kStampPayloadSize) {
                scan = offset;
                break;
            }
            uint64_t sent = 0;
            uint64_t number = 0;
            if (FindStamp(data + offset, kStampPayloadSize, &sent, &number)) {
                numbers.Take(number, counting, &samples);
                if (counting) {
                    // Nanoseconds to microseconds: a difference of 2,500,000 becomes 2500. The
                    // subtraction needs `sent` to come from the same clock as MonotonicNs.
                    samples.latencyUs.push_back(static_cast<double>(now - sent) / 1e3);
                }
                if (first) {
                    from = Clock::now() + warm;
                    until = from + window;
                }
            }
            // Moves on even when FindStamp refuses the bytes; otherwise memmem would find the same
            // place forever.
            scan = offset + kStampPayloadSize;
        }
        // Drops what has been searched, so no more than one payload's length is carried to the
        // next read. Offsets shift with the erase, hence the scan starts at zero again.
        buffer.erase(0, scan);
        scan = 0;
    }
    return samples;
}

// Sets the stream up over a control connection, then times units from the packets themselves. If
// the handshake fails, the samples come back empty.
StampSamples ReadFloor(int port, bool tcp, std::chrono::milliseconds warm,
                       std::chrono::milliseconds window) {
    StampSamples samples;
    const int control = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    // Sends the short requests at once, without Nagle's algorithm holding them back.
    setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    int rtcp = -1;
    const int udp = tcp ? -1 : OpenUdpPair(&rtcp);
    std::string rest;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream";
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
    if (!tcp) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(udp, reinterpret_cast<sockaddr*>(&local), &length);
        const int rtpPort = ntohs(local.sin_port);
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" +
                    std::to_string(rtpPort + 1);
    }
    // The chain stops at the first step that fails. PLAY goes out only after the SETUP answer has
    // been read, and `rest` carries surplus bytes from one answer to the next.
    if (connect(control, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
        !SendText(control, "SETUP " + url + "/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: " +
                               transport + "\r\n\r\n") ||
        !ReadAnswer(control, &rest) ||
        !SendText(control, "PLAY " + url + " RTSP/1.0\r\nCSeq: 2\r\nSession: 5eed\r\n\r\n") ||
        !ReadAnswer(control, &rest)) {
        close(control);
        if (udp >= 0) {
            close(udp);
            close(rtcp);
        }
        return samples;
    }
    Numbers numbers;
    Clock::time_point from = Clock::time_point::max();
    Clock::time_point until = Clock::now() + kLongestStart;
    uint64_t sent = 0;
    uint64_t number = 0;
    bool stamped = false;
    // Larger than 65535, the most a 16-bit length can announce, so the copy below always fits.
    std::vector<uint8_t> packet(70000);
    const int source = tcp ? control : udp;
    // True when `rest` starts with a complete interleaved packet. The length is big-endian in
    // bytes 2 and 3: 0x05 0xB4 is 1460, so 1464 bytes are needed with the header.
    auto whole = [&rest] {
        if (rest.size() < 4) {
            return false;
        }
        const size_t length =
            (size_t{static_cast<uint8_t>(rest[2])} << 8) | static_cast<uint8_t>(rest[3]);
        return rest.size() >= 4 + length;
    };

    while (Clock::now() < until) {
        pollfd p = {source, POLLIN, 0};
        // A packet already in `rest` has left the socket, so poll could wait although there is
        // work to do. The 100 ms limit lets the loop look at its deadline while nothing arrives.
        if (!(tcp && whole()) && poll(&p, 1, 100) <= 0) {
            continue;
        }
        size_t size = 0;
        if (tcp) {
            // "$", channel, length, packet: what ReadAnswer left over comes first.
            while (!whole()) {
                char chunk[65536];
                const ssize_t got = recv(control, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    break;
                }
                rest.append(chunk, static_cast<size_t>(got));
            }
            if (rest.size() < 4) {
                break;
            }
            size = (static_cast<uint8_t>(rest[2]) << 8) | static_cast<uint8_t>(rest[3]);
            std::memcpy(packet.data(), rest.data() + 4, size);
            rest.erase(0, 4 + size);
        } else {
            const ssize_t got = recv(udp, packet.data(), packet.size(), 0);
            // The fixed RTP header is 12 bytes; a datagram no longer than that carries no payload,
            // and a failed recv is passed over the same way.
            if (got <= 12) {
                continue;
            }
            size = static_cast<size_t>(got);
        }
        const uint64_t now = MonotonicNs();
        if (size <= 12) {
            continue;
        }
        // Looks only near the start of the payload. The stamp and its flag are kept across
        // packets, since the marker may come in a later packet of the same unit.
        if (FindStamp(packet.data() + 12, std::min<size_t>(size - 12, 128), &sent, &number)) {
            stamped = true;
        }
        if ((packet[1] & 0x80) != 0 && stamped) {  // the marker: the unit is complete
            if (from == Clock::time_point::max()) {
                from = Clock::now() + warm;
                until = from + window;
            }
            // Tested after the window is set, so the first unit itself counts only when `warm` is
            // zero.
            const bool counting = Clock::now() >= from;
            numbers.Take(number, counting, &samples);
            if (counting) {
                samples.latencyUs.push_back(static_cast<double>(now - sent) / 1e3);
            }
            // Without this, a later unit that has no stamp would be measured with the old one.
            stamped = false;
        }
    }
    close(control);
    if (udp >= 0) {
        close(udp);
        close(rtcp);
    }
    return samples;
}

// Works on its own copy, so sorting leaves the caller's order alone.
double Quantile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    // For ten values, 0.5 gives rank 5 and index 4, while 0.99 gives 9.9, rounded up to rank 10
    // and index 9. The clamp below keeps a fraction of 0 on the first value and one above 1 on the
    // last.
    const size_t rank =
        static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

bool WriteSamples(const std::string& path, const std::vector<double>& values) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    for (double v : values) {
        std::fprintf(out, "%.1f\n", v);
    }
    // Output is buffered, so a full disk may only show when the file is closed.
    return std::fclose(out) == 0;
}

}  // namespace sluice_bench
