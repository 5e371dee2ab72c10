// RelayText.cpp - request lines, URL prefixes, answer texts and Transport values.
#include "RelayText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "Text.h"

namespace sluice::av::rtp {
namespace {

// The headers a request gets from the connection, or again for its body.
bool WrittenAgain(std::string_view name) {
    return SameText(name, "CSeq") || SameText(name, "Session") || SameText(name, "Authorization") ||
           SameText(name, "User-Agent") || SameText(name, "Content-Length") ||
           SameText(name, "Transport");
}

// The pieces of `text` between `separator`s, untrimmed.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// A Transport parameter's name: what stands before its '='.
std::string ParameterName(std::string_view item) {
    return Lower(Trim(item.substr(0, item.find('='))));
}

std::string Ports(int first, int second) {
    return std::to_string(first) + "-" + std::to_string(second);
}

// Each offer of `transport` with its parameters passed through `edit`, which may change an
// item (returning true) or drop it (emptying it); `tail` is appended to every offer.
template <typename Edit>
std::string EachItem(std::string_view transport, const Edit& edit, const std::string& tail) {
    std::string out;
    for (const std::string_view offer : Split(transport, ',')) {
        if (!out.empty()) {
            out += ',';
        }
        std::string rebuilt;
        for (const std::string_view piece : Split(offer, ';')) {
            std::string item(Trim(piece));
            edit(&item);
            if (item.empty()) {
                continue;
            }
            rebuilt += rebuilt.empty() ? "" : ";";
            rebuilt += item;
        }
        out += rebuilt + tail;
    }
    return out;
}

}  // namespace

const std::string* RtspRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameText(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool ParseRequestHead(std::string_view head, RtspRequest* request) {
    *request = RtspRequest{};
    size_t end = std::min(head.find('\n'), head.size());
    const std::string_view line = Trim(head.substr(0, end));
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last || line.substr(last + 1, 5) != "RTSP/") {
        return false;
    }
    request->method = std::string(line.substr(0, first));
    request->url = std::string(Trim(line.substr(first + 1, last - first - 1)));
    if (request->method.empty() || request->url.empty() || HasControlBytes(request->url)) {
        return false;
    }
    head.remove_prefix(std::min(end + 1, head.size()));
    while (!head.empty()) {
        end = std::min(head.find('\n'), head.size());
        const std::string_view header = Trim(head.substr(0, end));
        head.remove_prefix(std::min(end + 1, head.size()));
        const size_t colon = header.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            request->headers.emplace_back(std::string(Trim(header.substr(0, colon))),
                                          std::string(Trim(header.substr(colon + 1))));
        }
    }
    return true;
}

uint32_t RequestSequence(const RtspRequest& request) {
    const std::string* cseq = request.Header("CSeq");
    return cseq != nullptr ? static_cast<uint32_t>(std::strtoul(cseq->c_str(), nullptr, 10)) : 0;
}

RelayUrls::RelayUrls(const std::string& realUrl, int port, const std::string& token) {
    const size_t scheme = realUrl.find("://");
    if (scheme == std::string::npos || !SameText(realUrl.substr(0, scheme), "rtsp")) {
        return;
    }
    const size_t rest = std::min(realUrl.find_first_of("/?#", scheme + 3), realUrl.size());
    m_origin = realUrl.substr(0, rest);
    m_prefix = "rtsp://127.0.0.1:" + std::to_string(port) + "/" + token;
    m_relayUrl = m_prefix + realUrl.substr(rest);
}

bool RelayUrls::Names(std::string_view url) const {
    return !m_prefix.empty() && url.substr(0, m_prefix.size()) == m_prefix &&
           (url.size() == m_prefix.size() ||
            std::string_view("/?#").find(url[m_prefix.size()]) != std::string_view::npos);
}

std::string RelayUrls::ToServer(const std::string& url) const {
    return Names(url) ? m_origin + url.substr(m_prefix.size()) : url;
}

std::string RandomToken() {
    std::random_device source;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(source()));
        token += word;
    }
    return token;
}

std::vector<std::string> ForwardedHeaders(const RtspRequest& request, size_t bodySize,
                                          const std::string* transport) {
    std::vector<std::string> out;
    for (const auto& [name, value] : request.headers) {
        if (!WrittenAgain(name)) {
            out.push_back(name + ": " + value);
        } else if (SameText(name, "Transport")) {
            out.push_back("Transport: " + (transport != nullptr ? *transport : value));
        }
    }
    if (bodySize > 0) {
        out.push_back("Content-Length: " + std::to_string(bodySize));
    }
    return out;
}

std::string AnswerText(const RtspResponse& answer, uint32_t sequence) {
    std::string text = "RTSP/1.0 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    text += "CSeq: " + std::to_string(sequence) + "\r\n";
    for (const auto& [name, value] : answer.headers) {
        if (!SameText(name, "CSeq") && !SameText(name, "Content-Length")) {
            text += name + ": " + value + "\r\n";
        }
    }
    if (!answer.body.empty()) {
        text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    }
    text += "\r\n";
    return text + answer.body;
}

RtspResponse DescriptionFor(const RtspResponse& described, const std::string& realUrl) {
    RtspResponse out = described;
    if (out.Header("Content-Base") == nullptr) {
        out.headers.emplace_back("Content-Base", realUrl);
    }
    return out;
}

bool ClientPorts(std::string_view transport, int* rtp, int* rtcp) {
    const std::vector<std::string_view> items =
        Split(transport.substr(0, transport.find(',')), ';');
    const std::string_view protocol = Trim(items[0]);
    if (protocol.substr(0, 7) != "RTP/AVP" || Upper(protocol).find("/TCP") != std::string::npos) {
        return false;
    }
    bool found = false;
    for (const std::string_view piece : items) {
        const std::string_view item = Trim(piece);
        const std::string name = ParameterName(item);
        if (name == "interleaved" || name == "multicast") {
            return false;
        }
        if (name == "client_port" && item.size() > 12) {
            TransportReply ports;
            // The answer's reader takes "server_port=N-M" the same way.
            if (!ParseTransport("RTP/AVP;server_port=" + std::string(item.substr(12)), &ports) ||
                ports.serverPort <= 0) {
                return false;
            }
            *rtp = ports.serverPort;
            *rtcp = ports.serverRtcpPort;
            found = true;
        }
    }
    return found;
}

std::string WithClientPorts(std::string_view transport, int rtp, int rtcp) {
    return EachItem(
        transport,
        [&](std::string* item) {
            if (ParameterName(*item) == "client_port") {
                *item = "client_port=" + Ports(rtp, rtcp);
            }
        },
        "");
}

std::string AnsweredTransport(std::string_view transport, int clientRtp, int clientRtcp,
                              int serverRtp, int serverRtcp) {
    // One answer, one offer: the server's source ports are the relay's whether it named its
    // own or not, since FFmpeg takes media only from there.
    const std::string_view answer = transport.substr(0, transport.find(','));
    return EachItem(
        answer,
        [&](std::string* item) {
            const std::string name = ParameterName(*item);
            if (name == "client_port") {
                *item = "client_port=" + Ports(clientRtp, clientRtcp);
            } else if (name == "server_port" || name == "source") {
                item->clear();
            }
        },
        ";server_port=" + Ports(serverRtp, serverRtcp));
}

}  // namespace sluice::av::rtp
