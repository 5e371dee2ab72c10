// RtspMessage.cpp - status line, headers, Session and Transport.
#include "RtspMessage.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Text.h"

namespace sluice::av::rtp {
namespace {

// A number of 0 to 65535, or -1.
int Number(std::string_view text) {
    // strtol needs a terminated string, which a view does not promise. The checks below then
    // refuse empty text, trailing characters as in "80x", and values outside the range, including
    // those strtol clamps on overflow.
    const std::string digits(Trim(text));
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    return !digits.empty() && *end == '\0' && value >= 0 && value <= 65535 ? static_cast<int>(value)
                                                                           : -1;
}

// "N" or "N-M": the two numbers, M being N+1 when the range names one.
bool Range(std::string_view text, int* first, int* second) {
    // "5000" gives 5000 and 5001, and "5000-5003" gives 5000 and 5003. On false one of the two may
    // still hold a good number, so callers set both back to -1.
    const size_t dash = text.find('-');
    *first = Number(text.substr(0, dash));
    *second = dash == std::string_view::npos ? (*first >= 0 ? *first + 1 : -1)
                                             : Number(text.substr(dash + 1));
    return *first >= 0 && *second >= 0;
}

// The first number of "N" or "N-M", or -1.
int FirstNumber(std::string_view text) {
    return Number(text.substr(0, text.find('-')));
}

}  // namespace

const std::string* RtspResponse::Header(std::string_view name) const {
    // The first match wins when a name repeats. The pointer leads into `headers` and holds until
    // that vector changes or the response is parsed anew.
    for (const auto& [key, value] : headers) {
        if (SameText(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::vector<std::string> RtspResponse::Headers(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers) {
        if (SameText(key, name)) {
            found.push_back(value);
        }
    }
    return found;
}

// The response is reset first, so nothing of a message read before stays in it. Only the status
// line can make this fail; a header line that does not fit is left out and reading goes on.
bool ParseResponseHead(std::string_view head, RtspResponse* response) {
    *response = RtspResponse{};
    size_t end = std::min(head.find('\n'), head.size());
    std::string_view line = Trim(head.substr(0, end));
    // A request puts its method first and the version last, so it fails here. That is how
    // ReadAnswer tells a server's request from an answer.
    if (line.substr(0, 5) != "RTSP/") {
        return false;
    }
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    line = Trim(line.substr(space + 1));
    const std::string code(line.substr(0, std::min(line.find(' '), line.size())));
    char* codeEnd = nullptr;
    const long status = std::strtol(code.c_str(), &codeEnd, 10);
    // The code has to be three characters that strtol reads to the end, and at least 100: "200"
    // passes, while "20", "2000", "20x" and "099" do not.
    if (code.size() != 3 || *codeEnd != '\0' || status < 100) {
        return false;
    }
    response->status = static_cast<int>(status);
    response->reason = std::string(Trim(line.substr(code.size())));
    // The min covers a last line without "\n": the view then becomes empty instead of being cut
    // past its end.
    head.remove_prefix(std::min(end + 1, head.size()));
    while (!head.empty()) {
        end = std::min(head.find('\n'), head.size());
        line = Trim(head.substr(0, end));
        head.remove_prefix(std::min(end + 1, head.size()));
        const size_t colon = line.find(':');
        // A line with control bytes in it (a bare CR) is no header of ours: its value may go
        // back out in a line of the relay's, where it would start another.
        const bool clean = std::none_of(line.begin(), line.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && byte != '\t') || byte == 0x7f;
        });
        // The split is at the first colon, so "A: b:c" keeps "b:c" as its value. The blank line
        // that ends the head has no colon and drops out here.
        if (clean && colon != std::string_view::npos && colon > 0) {
            response->headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                           std::string(Trim(line.substr(colon + 1))));
        }
    }
    return true;
}

// Headers are written as given, so a caller's string must not hold a line break. The empty line at
// the end closes the request, which carries no body.
std::string RequestText(std::string_view method, std::string_view url, uint32_t sequence,
                        const std::vector<std::string>& headers) {
    std::string text;
    text.append(method).append(" ").append(url).append(" RTSP/1.0\r\n");
    text.append("CSeq: ").append(std::to_string(sequence)).append("\r\n");
    for (const std::string& header : headers) {
        text.append(header).append("\r\n");
    }
    text.append("\r\n");
    return text;
}

std::string SessionId(std::string_view value, int* timeoutS) {
    *timeoutS = 60;
    const size_t semicolon = value.find(';');
    const std::string id(Trim(value.substr(0, semicolon)));
    // Only the parameter right after the id is looked at. "abc;timeout=30" gives "abc" and 30;
    // "timeout=0" or a value that is no number leaves the 60.
    if (semicolon != std::string_view::npos) {
        std::string_view rest = Trim(value.substr(semicolon + 1));
        if (rest.substr(0, 8) == "timeout=") {
            const int timeout = FirstNumber(rest.substr(8));
            if (timeout > 0) {
                *timeoutS = timeout;
            }
        }
    }
    return id;
}

// Walks the parts between semicolons: the first names the protocol, the others are matched by
// their prefix, and unknown ones are passed over.
bool ParseTransport(std::string_view value, TransportReply* reply) {
    *reply = TransportReply{};
    // Several transports, comma-separated, are an offer; an answer holds one.
    value = value.substr(0, value.find(','));
    bool first = true;
    while (!value.empty()) {
        const size_t end = std::min(value.find(';'), value.size());
        const std::string_view item = Trim(value.substr(0, end));
        value.remove_prefix(std::min(end + 1, value.size()));
        if (first) {
            first = false;
            if (item.substr(0, 3) != "RTP") {
                return false;
            }
            // "RTP/AVP/TCP" is interleaved on the connection, while "RTP/AVP" means UDP.
            reply->tcp = item.size() >= 4 && SameText(item.substr(item.size() - 4), "/TCP");
        } else if (item.substr(0, 12) == "interleaved=") {
            if (!Range(item.substr(12), &reply->channel, &reply->rtcpChannel)) {
                reply->channel = reply->rtcpChannel = -1;
            }
        } else if (item.substr(0, 12) == "server_port=") {
            if (!Range(item.substr(12), &reply->serverPort, &reply->serverRtcpPort)) {
                reply->serverPort = reply->serverRtcpPort = -1;
            }
        } else if (item.substr(0, 5) == "ssrc=") {
            const std::string hex(Trim(item.substr(5)));
            char* hexEnd = nullptr;
            const unsigned long long ssrc = std::strtoull(hex.c_str(), &hexEnd, 16);
            // Eight hex digits are exactly 32 bits, so the cast below loses nothing. A source that
            // does not parse is left unset and does not fail the answer.
            if (!hex.empty() && hex.size() <= 8 && *hexEnd == '\0') {
                reply->hasSsrc = true;
                reply->ssrc = static_cast<uint32_t>(ssrc);
            }
        }
    }
    if (first) {
        return false;  // an empty answer names no transport
    }
    // An interleaved channel is a single byte on the wire, so both must be below 256:
    // "interleaved=255" implies 256 for RTCP and is refused. Over UDP missing server ports are
    // accepted and stay -1.
    return reply->tcp ? reply->channel >= 0 && reply->channel < 256 && reply->rtcpChannel >= 0 &&
                            reply->rtcpChannel < 256
                      : true;
}

}  // namespace sluice::av::rtp
