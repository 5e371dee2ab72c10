// RtspMessage.h - RTSP/1.0 text: a request's lines, a response's status and headers, and the
// header values the reader acts on (Transport, Session, WWW-Authenticate).
#ifndef SLUICE_AV_RTP_RTSPMESSAGE_H
#define SLUICE_AV_RTP_RTSPMESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sluice::av::rtp {

struct RtspResponse {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // The first header of `name` (compared without case), or null.
    const std::string* Header(std::string_view name) const;
    // Every header of `name`: a server may offer several WWW-Authenticate.
    std::vector<std::string> Headers(std::string_view name) const;
};

// Reads "RTSP/1.0 200 OK" and the header lines after it. False for another first line.
bool ParseResponseHead(std::string_view head, RtspResponse* response);

// A request: the method and URL, "CSeq", then `headers`, each "Name: value".
std::string RequestText(std::string_view method, std::string_view url, uint32_t sequence,
                        const std::vector<std::string>& headers);

// The Session header's id, without ";timeout=N"; the timeout in seconds in `*timeoutS`, or 60,
// RTSP's default, when it says none.
std::string SessionId(std::string_view value, int* timeoutS);

// What a SETUP's answer says of the transport.
struct TransportReply {
    bool tcp = false;
    int channel = -1;         // interleaved=N-M: the RTP channel
    int rtcpChannel = -1;     // M, or N+1 when the answer names one channel
    int serverPort = -1;      // server_port=N-M: where RTP comes from
    int serverRtcpPort = -1;  // M, or N+1
    bool hasSsrc = false;     // ssrc=: the source the server will send
    uint32_t ssrc = 0;
};
bool ParseTransport(std::string_view value, TransportReply* reply);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RTSPMESSAGE_H
