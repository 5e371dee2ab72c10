// RawRtspClient.h - RTSP spoken by hand, for the tests of the av tests' own servers and proxy:
// each request written as given, each answer kept whole, and the media taken as it comes, over
// UDP (with where each datagram came from) or interleaved on the connection. One thread: the
// caller's.
#ifndef SLUICE_TESTS_AV_RAWRTSPCLIENT_H
#define SLUICE_TESTS_AV_RAWRTSPCLIENT_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "RtpPackets.h"
#include "RtspWire.h"
#include "Sockets.h"

namespace sluice::avtest {

class RawRtspClient {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        int status = 0;  // 0: no answer came
        std::string head;
        std::string body;
        std::string Header(const std::string& name) const { return HeaderValue(head, name); }
    };

    struct Packet {
        Clock::time_point at;
        int channel = -1;   // the interleaved channel; -1 over UDP
        int track = 0;      // UDP: the SETUP whose ports it came to
        bool rtcp = false;  // UDP: it came to the RTCP port
        Peer from;          // UDP: its sender
        Bytes bytes;
    };

    RawRtspClient() = default;
    ~RawRtspClient() { Close(); }
    RawRtspClient(const RawRtspClient&) = delete;
    RawRtspClient& operator=(const RawRtspClient&) = delete;

    bool Connect(int port);
    void Close();

    // `method url`, CSeq, the Session of the last answer that gave one, then `headers` (lines
    // with their CRLF); the answer, waited for at most `timeout`.
    Answer Send(const std::string& method, const std::string& url, const std::string& headers = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // SETUP over UDP from a pair of ports of its own, or interleaved on `channel`.
    Answer SetupUdp(const std::string& url);
    Answer SetupTcp(const std::string& url, int channel);
    // The bytes as they are, on the connection.
    bool Write(const std::string& bytes);

    // What came (media over UDP and interleaved frames), until `count` packets or `timeout`.
    std::vector<Packet> Receive(size_t count, std::chrono::milliseconds timeout);
    // RTCP from track `track`'s RTCP port to the server's `port`, or interleaved on `channel`.
    void SendUdpRtcp(int track, int port, const Bytes& packet);
    bool SendInterleaved(uint8_t channel, const Bytes& packet);

    const std::string& session() const { return m_session; }
    // The RTP port of track `track` (its RTCP port is the next one).
    int ClientPort(int track) const { return m_ports[static_cast<size_t>(track)]->port; }

private:
    // Reads what the connection and the UDP ports have within `timeout`; false when the
    // connection is gone.
    bool Pump(std::chrono::milliseconds timeout);

    int m_fd = -1;
    bool m_closed = false;  // the server closed the connection
    int m_cseq = 0;
    std::string m_session;
    std::string m_in;  // the connection's bytes not yet cut into pieces
    std::vector<Answer> m_answers;
    std::vector<Packet> m_packets;
    std::vector<std::unique_ptr<UdpPair>> m_ports;
};

}  // namespace sluice::avtest

#endif  // SLUICE_TESTS_AV_RAWRTSPCLIENT_H
