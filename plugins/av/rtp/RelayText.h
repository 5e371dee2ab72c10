// RelayText.h - the RTSP text that the relay in front of FFmpeg reads and rewrites: FFmpeg's
// requests (their URL turned from the relay's into the server's), the answers back (FFmpeg's
// CSeq, the Transport with the relay's ports in place of the server's), and the description
// answered from the one the server gave. No sockets: RtspRelay.cpp does the talking.
#ifndef SLUICE_AV_RTP_RELAYTEXT_H
#define SLUICE_AV_RTP_RELAYTEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RtspMessage.h"

namespace sluice::av::rtp {

struct RtspRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent

    const std::string* Header(std::string_view name) const;
};

// Reads "METHOD url RTSP/1.0" and the header lines after it. False for another first line
// (an answer, or no RTSP at all).
bool ParseRequestHead(std::string_view head, RtspRequest* request);

// FFmpeg's CSeq, or 0 without one.
uint32_t RequestSequence(const RtspRequest& request);

// The relay's URLs against the server's: "rtsp://127.0.0.1:PORT/TOKEN" stands for the real
// URL's "rtsp://host[:port]", and what follows is the same in both.
class RelayUrls {
public:
    RelayUrls() = default;
    // `realUrl` is the URL the server was asked with; empty RelayUrl() when it is no rtsp URL.
    RelayUrls(const std::string& realUrl, int port, const std::string& token);

    const std::string& RelayUrl() const { return m_relayUrl; }  // what FFmpeg opens
    // The URL is the relay's own: it begins with the token.
    bool Names(std::string_view url) const;
    // The server's URL for one of the relay's; any other (one the description named) as it is.
    std::string ToServer(const std::string& url) const;

private:
    std::string m_prefix;  // rtsp://127.0.0.1:PORT/TOKEN
    std::string m_origin;  // rtsp://host[:port]
    std::string m_relayUrl;
};

// 128 random bits, in hex.
std::string RandomToken();

// The headers of FFmpeg's request that go on to the server: all but those the connection
// writes itself (CSeq, Session, the login, User-Agent) and Content-Length, which is written
// again for `bodySize`; Transport is `transport` where that is not null.
std::vector<std::string> ForwardedHeaders(const RtspRequest& request, size_t bodySize,
                                          const std::string* transport);

// The text of an answer for FFmpeg: its status and headers, CSeq `sequence`, and the
// Content-Length of its body.
std::string AnswerText(const RtspResponse& answer, uint32_t sequence);

// The server's answer to DESCRIBE as FFmpeg gets it. Without a Content-Base it gets one, the
// real URL, so that the control URLs FFmpeg builds (and the RTP-Info URLs it matches them
// with) are the server's.
RtspResponse DescriptionFor(const RtspResponse& described, const std::string& realUrl);

// The client ports of FFmpeg's UDP Transport ("client_port=X-Y"), or false for another
// transport (interleaved, multicast, or one that names no ports).
bool ClientPorts(std::string_view transport, int* rtp, int* rtcp);
// The Transport with each offer's client_port made `rtp`-`rtcp`.
std::string WithClientPorts(std::string_view transport, int rtp, int rtcp);
// The server's Transport answer for FFmpeg: client_port FFmpeg's own again, server_port the
// relay's ports that FFmpeg takes media from, and no source= (the relay is the source).
std::string AnsweredTransport(std::string_view transport, int clientRtp, int clientRtcp,
                              int serverRtp, int serverRtcp);

}  // namespace sluice::av::rtp

#endif  // SLUICE_AV_RTP_RELAYTEXT_H
